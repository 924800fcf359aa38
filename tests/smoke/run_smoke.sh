#!/usr/bin/env bash
# Starts the real program in a virtual display with fresh data folders: the first start must show the
# window, with WebKit painting on the CPU, and make an encrypted, private database; a closing signal
# must end it cleanly; a second copy while the first runs, its data folder's lock file gone, must fail
# with the start-up message, on standard error and in a small window, and so must a start with a
# database newer than the program, or a database (also one with the log of a killed run) or key from
# elsewhere, leaving the files as they were.
# Usage: run_smoke.sh <path-to-quorva> <path-to-quorva-smoke-helper>
set -uo pipefail

program=${1:?usage: run_smoke.sh <path-to-quorva> <path-to-quorva-smoke-helper>}
helper=${2:?usage: run_smoke.sh <path-to-quorva> <path-to-quorva-smoke-helper>}
[[ -x $program ]] || { echo "FAIL: $program is not an executable" >&2; exit 1; }
[[ -x $helper ]] || { echo "FAIL: $helper is not an executable" >&2; exit 1; }

# Everything below runs against one X server; the outer timeout bounds the whole run.
if [[ -z ${QUORVA_SMOKE_DISPLAY_UP:-} ]]; then
  exec timeout --kill-after=5 170 env QUORVA_SMOKE_DISPLAY_UP=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$program" "$helper"
fi

# WebKit loads the system's plain SQLite: the program must keep its SQLCipher to itself, or the two
# would share symbols and the database could be opened unencrypted.
if nm -D --defined-only "$program" | grep -qE ' sqlite3_[a-z_]+$'; then
  echo "FAIL: the program exports SQLite symbols" >&2
  exit 1
fi
echo "ok: no SQLite symbols exported"

work=$(mktemp -d)
live_pid=
# A copy left running while a second one starts.
first_copy_pid=
cleanup() {
  local pid
  for pid in $live_pid $first_copy_pid; do
    kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/*.log; do
    [[ -s $log ]] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
  done
  exit 1
}
pass() { echo "ok: $*"; }

# A user of its own: home, data, config (where the key's sealing secret lives) and cache.
make_user() {
  local home=$work/$1
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  echo "$home"
}

data_dir() { echo "$1/data/app.quorva.office"; }

# Starts the program as the user of $1 with stderr into $2 and any further NAME=VALUE in its
# environment; sets $started to its pid.
start_program() {
  local home=$1 log=$2
  shift 2
  # Xvfb has no GPU, and the container has no accessibility bus. Where WebKit paints is the
  # program's to choose unless a test says.
  env -u WEBKIT_SKIA_ENABLE_CPU_RENDERING HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 "$@" \
    "$program" >"$log.out" 2>"$log" &
  started=$!
  live_pid=$started
}

# Waits up to $2 seconds for the process $1 to end; sets $status to its exit status.
wait_exit() {
  local pid=$1 deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
  wait "$pid" 2>/dev/null  # quiet: bash would report a killed job
  status=$?
  live_pid=
}

# Sends signal $2 to the program $1 and expects a clean end: status 0 within 5 s, and the database
# closed, its log folded into the file, in data folder $3.
stop_program() {
  local pid=$1 signal=$2 data=$3
  kill -"$signal" "$pid" 2>/dev/null
  wait_exit "$pid" 5 || fail "the program did not stop within 5 s of SIG$signal"
  ((status == 0)) || fail "the program ended with status $status after SIG$signal"
  [[ ! -s $data/quorva.db-wal ]] || fail "a non-empty quorva.db-wal is left after SIG$signal"
  pass "SIG$signal ends the program with status 0 and no log left behind"
}

# The id of the top-level window titled "Quorva", or nothing.
quorva_window() {
  xwininfo -root -tree 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Quorva": / { print $1; exit }'
}

# The id of the message window titled "Quorva" (a dialog, not the main window), or nothing.
message_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Quorva": / { print $1 }'); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
      xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      echo "$id"
      return
    fi
  done
}

# Waits up to 60 s for process $1 to show its window and write a database into data folder $2 (the
# window exists before the set-up step runs); sets $window to the window's id.
wait_started() {
  local pid=$1 data=$2 deadline=$((SECONDS + 60))
  window=
  until [[ -n $window && -f $data/db.key && $(stat -c %s "$data/quorva.db" 2>/dev/null || echo 0) -ge 16 ]]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before it had started"
    if ((SECONDS >= deadline)); then
      [[ -n $window ]] || fail "no window titled \"Quorva\" within 60 s"
      fail "no db.key and quorva.db in $data within 60 s"
    fi
    sleep 0.5
    window=$(quorva_window)
  done
}

# Expects the web process below the program $1 to start with $2 (NAME=VALUE) in its environment.
expect_web_process_env() {
  local pid=$1 wanted=$2 web deadline=$((SECONDS + 30))
  # It runs in the sandbox, a few processes below the program; ps cuts its name to 15 characters.
  until web=$(ps -eo pid=,ppid=,comm= | awk -v root="$pid" '
      { parent[$1] = $2; name[$1] = $3 }
      END { for (p in name) if (name[p] == "WebKitWebProces")
              for (q = parent[p]; q in parent; q = parent[q]) if (q == root) { print p; exit } }') &&
    [[ -n $web ]]; do
    ((SECONDS < deadline)) || fail "no web process below the program within 30 s"
    sleep 0.2
  done
  tr '\0' '\n' <"/proc/$web/environ" | grep -qx -- "$wanted" ||
    fail "the web process lacks $wanted: $(tr '\0' '\n' <"/proc/$web/environ" | grep WEBKIT_SKIA)"
}

# Runs the program as the first user and expects it to fail with a start-up message that begins with
# $1, on stderr and in a message window that ends the program once closed.
expect_start_message() {
  local expected=$1 log=$work/refused.log message deadline=$((SECONDS + 60))
  start_program "$first" "$log"
  until message=$(message_window) && [[ -n $message ]]; do
    kill -0 "$started" 2>/dev/null || fail "the program ended without showing its message"
    ((SECONDS < deadline)) || fail "no message window within 60 s of a start that must fail"
    sleep 0.5
  done
  grep -qF -- "$expected" "$log" || fail "stderr lacks \"$expected\""
  pass "a message window shows, and stderr holds the start-up message"
  ! kill -0 "$started" 2>/dev/null && fail "the program ended before its message was closed"
  "$helper" close "$message" || fail "the message window could not be asked to close"
  wait_exit "$started" 30 || fail "the program was still running 30 s after its message was closed"
  ((status != 0)) || fail "the program ended with status 0"
  pass "closing the message ends the program with status $status"
  grep -qF -- "error while running Quorva" "$log" || fail "stderr lacks the shell's own message"
}

first=$(make_user first)
first_data=$(data_dir "$first")

echo "== first start"
start_program "$first" "$work/first.log"
pid=$started
wait_started "$pid" "$first_data"
pass "a window titled \"Quorva\" is shown and the data folder holds db.key and quorva.db"
geometry=$(xwininfo -id "$window")
grep -q "Width: 1280" <<<"$geometry" && grep -q "Height: 800" <<<"$geometry" ||
  fail "the window is not 1280x800: $geometry"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 1000 by 640" ||
  fail "the window's minimum size is not 1000x640: $(xprop -id "$window" WM_NORMAL_HINTS)"
pass "the window is 1280x800 with a minimum of 1000x640"
[[ ! -e $first_data/db.key.tmp ]] || fail "db.key.tmp was left behind"
pass "no db.key.tmp is left behind"
if cmp -s -n 16 "$first_data/quorva.db" <(printf 'SQLite format 3\0'); then
  fail "quorva.db starts with the plain SQLite header: it is not encrypted"
fi
pass "quorva.db is encrypted"
for file in quorva.db quorva.db-wal; do
  mode=$(stat -c %a "$first_data/$file" 2>/dev/null) || fail "$file is missing while the program runs"
  [[ $mode == 600 ]] || fail "$file has mode $mode, not 600"
done
[[ ! -e $first_data/quorva.db-shm ]] || fail "the log's index is in a file, quorva.db-shm"
pass "quorva.db and its -wal are private (600), and the log's index is in no file"
ps -o comm= --ppid "$pid" | grep -qx bwrap || fail "no web process runs in the bubblewrap sandbox"
pass "the web process runs in the sandbox"
expect_web_process_env "$pid" WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
pass "on Xvfb's software GL the web process paints on the CPU"

echo "== a second copy while the first runs, the data folder's lock file gone"
first_copy_pid=$pid
rm "$first_data/quorva.lock"
expect_start_message "Quorva can't open its database: Quorva is already running on this PC"
live_pid=$pid
first_copy_pid=
kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
pass "the first copy runs on"
stop_program "$pid" TERM "$first_data"

echo "== the next start, with where to paint set by the user"
start_program "$first" "$work/again.log" WEBKIT_SKIA_ENABLE_CPU_RENDERING=0
wait_started "$started" "$first_data"
pass "the program starts again on the same data folder"
expect_web_process_env "$started" WEBKIT_SKIA_ENABLE_CPU_RENDERING=0
pass "the user's choice of where to paint is kept"
stop_program "$started" HUP "$first_data"

echo "== a second user's data folder"
second=$(make_user second)
second_data=$(data_dir "$second")
start_program "$second" "$work/second.log"
wait_started "$started" "$second_data"
stop_program "$started" INT "$second_data"
pass "a second data folder under another key"

echo "== a run killed while its log holds the database"
third=$(make_user third)
third_data=$(data_dir "$third")
start_program "$third" "$work/third.log"
wait_started "$started" "$third_data"
deadline=$((SECONDS + 30))
until [[ -s $third_data/quorva.db-wal ]]; do
  ((SECONDS < deadline)) || fail "no quorva.db-wal with content within 30 s"
  sleep 0.2
done
sleep 1
kill -KILL "$started"
wait_exit "$started" 5 || fail "the program outlived SIGKILL"
[[ -s $third_data/quorva.db-wal ]] || fail "the killed run left no log"
pass "the killed run left quorva.db with a non-empty quorva.db-wal"

# The checksums of the first user's db.key, quorva.db and quorva.db-wal (when it holds anything: the
# engine leaves an empty log beside a file it only read).
first_files_sums() {
  local file
  for file in db.key quorva.db; do
    [[ -e $first_data/$file ]] && sha256sum "$first_data/$file"
  done
  [[ -s $first_data/quorva.db-wal ]] && sha256sum "$first_data/quorva.db-wal"
}

# expect_start_message, and db.key, quorva.db and its log left untouched.
expect_refused_start() {
  local before after
  before=$(first_files_sums)
  expect_start_message "$1"
  after=$(first_files_sums)
  [[ $before == "$after" ]] || fail "db.key, quorva.db or quorva.db-wal changed"
  pass "db.key, quorva.db and quorva.db-wal are unchanged"
}

echo "== a database brought up to date by a newer Quorva"
HOME="$first" XDG_DATA_HOME="$first/data" XDG_CONFIG_HOME="$first/config" "$helper" newer "$first_data" || fail "the first user's database could not be made newer"
expect_refused_start "Quorva can't open its database: this database is from a newer version of Quorva"

echo "== a database made under another key"
rm -f "$first_data/quorva.db-wal"
cp "$second_data/quorva.db" "$first_data/quorva.db"
wrong_key="Quorva can't open its database: this database can't be opened with this PC's key (wrong key, or not a Quorva database)"
expect_refused_start "$wrong_key"

echo "== a database made under another key, with the log of a killed run"
cp "$third_data/quorva.db" "$third_data/quorva.db-wal" "$first_data/"
expect_refused_start "$wrong_key"
[[ -s $first_data/quorva.db-wal ]] || fail "the log is gone"

echo "== a db.key sealed for another user"
cp "$second_data/db.key" "$first_data/db.key"
expect_refused_start "Quorva can't open its database: "

echo "all smoke checks passed"
