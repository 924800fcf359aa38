#!/usr/bin/env bash
# Times the real window on the bench's large centre under Xvfb, as a person sees it: the start to the
# sign-in screen drawn, sign-in to the dashboard, a click into each of a few screens, then the memory of
# the web process and of the program. By hand, never by CI: speed is measured here, not asserted.
#
#   bench/window/window-screens.sh [BUILD] [RUNS]       (from the checkout; BUILD defaults to build)
#
# Run BUILD/bench/quorva_bench once first: each run opens a fresh copy of the centre it keeps in
# BUILD/bench/centre-cache. WEBKIT_SKIA_ENABLE_CPU_RENDERING in the environment is passed on, so 0
# times WebKit painting through GL (software GL here), 1 on the CPU, and unset what the program chooses.
# Prints, per run, every timed step (ms from the action to the first change on screen and to the
# screen drawn; see window_watch.cpp) and the memory (MB) of both processes.
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${2:-3}
here=$(dirname "$(realpath "$0")")
cache=$build/bench/centre-cache
centre=$(find "$cache" -mindepth 1 -maxdepth 1 -type d -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2)
[[ -n $centre ]] || { echo "no centre in $cache: run $build/bench/quorva_bench once first" >&2; exit 1; }

if [[ -z ${WINDOW_SCREENS_DISPLAY_UP:-} ]]; then
  exec env WINDOW_SCREENS_DISPLAY_UP=1 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$build" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++23 -O2 -o "$work/window_watch" "$here/window_watch.cpp" -lX11 -lXtst -lXdamage

# Where to click in the 1280×800 window, which Xvfb (no window manager) puts at 0,0: the first person
# of the sign-in list (the owner), then the menu's items. The bench's PIN is everyone's.
actions=(
  "start@start" "PIN step@click:640,223" type:4826 wait:300 "dashboard, signed in@key:Return" wait:5000
  "Students@click:83,131" "Batches@click:80,171" "Attendance@click:92,211" "Fees@click:68,251"
  "Staff@click:68,291" "Salary@click:74,331" "Dashboard@click:90,91"
)

# "RSS PSS" in MB of process $1.
memory() { awk '/^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } END { printf "%.0f %.0f", rss / 1024, pss / 1024 }' "/proc/$1/smaps_rollup"; }

for ((run = 1; run <= runs; run++)); do
  home=$work/run$run
  mkdir -p "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  cp -r "$centre/data" "$centre/config" "$home/"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
    "$work/window_watch" "${actions[@]}" -- "$build/quorva" >"$work/steps" 2>"$work/log" &
  watcher=$!
  until program=$(awk '$1 == "pid" { print $2 }' "$work/steps") && [[ -n $program ]]; do sleep 0.1; done
  wait "$watcher"
  # The web process runs in the sandbox, a few processes below the program (ps cuts its name short).
  web=$(ps -eo pid=,ppid=,comm= | awk -v root="$program" '{ parent[$1] = $2; name[$1] = $3 }
    END { for (p in name) if (name[p] == "WebKitWebProces")
            for (q = parent[p]; q in parent; q = parent[q]) if (q == root) { print p; exit } }')
  echo "== run $run (WEBKIT_SKIA_ENABLE_CPU_RENDERING=${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset})"
  grep -v '^pid' "$work/steps"
  echo "web process RSS PSS MB	$(memory "$web")"
  echo "program RSS PSS MB	$(memory "$program")"
  kill "$program"
  while kill -0 "$program" 2>/dev/null; do sleep 0.1; done
done
