#!/usr/bin/env bash
# Runs a command as a user of its own, whose home and XDG folders go once it has ended, passed or
# failed: what libraries keep for a user (WebKit's data and caches, its sandbox's notes, the shader
# cache, the session and accessibility buses) then never reaches the real user's home.
# Usage: private_home.sh <command> [argument...]
set -uo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/quorva-home-XXXXXX") || exit 1

# The processes still running as that user. They outlive the command: WebKit's network process
# writes its storage once the program has gone, and the buses end with the display.
users_of_home() { grep -lsxzF "HOME=$home" /proc/[0-9]*/environ | cut -d/ -f3; }

remove_home() {
  local deadline=$((SECONDS + 60))
  while [[ -n $(users_of_home) ]]; do
    if ((SECONDS >= deadline)); then
      echo "FAIL: still running as the test's user after 60 s: $(users_of_home | tr '\n' ' ')" >&2
      rm -rf "$home"
      exit 1
    fi
    sleep 0.1
  done
  rm -rf "$home"
}
trap remove_home EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" && chmod 700 "$home/runtime" || exit 1
env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" "$@"
