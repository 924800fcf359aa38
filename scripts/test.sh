#!/usr/bin/env bash
# Builds Quorva and runs every test: the format check, the tests of the normal build (with the window
# smoke test under Xvfb, and the office interface's and phone page's own tests under node) and the
# core's tests again under the address and undefined-behaviour sanitizers, with a minute of fuzzing the
# upload readers. It ends with every test that was skipped and why, as a skip passes ctest quietly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

echo "== format check"
git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' |
  xargs -r clang-format --dry-run --Werror

jobs=$(nproc)
skipped=""

# The skips in a build folder's last ctest run, one line each: the ctest test, then gtest's place and
# reason (the sanitizer shards print no test names) or node's test title and reason.
skips_in() {
  awk -v folder="$1" '
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test) }
    reason_next { print "  " folder "/" test ": " place " " $0; reason_next = 0 }
    /: Skipped$/ { place = $0; sub(/ Skipped$/, "", place); reason_next = 1 }
    /^ *ok [0-9]+ - .* # SKIP/ { title = $0; sub(/^ *ok [0-9]+ - /, "", title); print "  " folder "/" test ": " title }
  ' "$1/Testing/Temporary/LastTest.log"
}

report_skips() {
  echo "== skipped tests"
  if [ -n "$skipped" ]; then printf '%s' "$skipped"; else echo "  none"; fi
}

# Runs ctest in the build folder (extra arguments go before ctest, e.g. environment settings) and
# keeps its skips for the report; on a failure the report so far is shown before the script stops.
# A passing run must leave nothing behind (tests/leaves_nothing.sh).
run_ctest() {
  local folder=$1
  shift
  local status=0 check=$PWD/tests/leaves_nothing.sh
  (cd "$folder" && env "$@" bash "$check" ctest --output-on-failure -j "$jobs") || status=$?
  local found
  found=$(skips_in "$folder")
  if [ -n "$found" ]; then skipped+="$found"$'\n'; fi
  if [ "$status" -ne 0 ]; then
    report_skips
    exit "$status"
  fi
}

echo "== configure"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== build"
ninja -C build
echo "== tests"
npm ci --prefix tests/browser --no-audit --no-fund
run_ctest build

echo "== configure the sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVA_SANITIZE=ON -DQUORVA_SHELL=OFF
echo "== sanitizer build"
ninja -C build-asan quorva_tests import_fuzz
echo "== tests under the sanitizers"
run_ctest build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

report_skips
