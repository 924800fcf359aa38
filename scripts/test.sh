#!/usr/bin/env bash
# Builds Quorva and runs every test: the format check, the tests of the normal build (with the window
# smoke test under Xvfb) and the core's tests again under the address and undefined-behaviour sanitizers,
# with a minute of fuzzing the upload readers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

echo "== format check"
git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' |
  xargs -r clang-format --dry-run --Werror

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
echo "== tests"
npm ci --prefix tests/browser --no-audit --no-fund
(cd build && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVA_SANITIZE=ON -DQUORVA_SHELL=OFF >/dev/null
ninja -C build-asan quorva_tests import_fuzz
echo "== tests under the sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
