#!/usr/bin/env bash
# Runs a test run with a temporary folder of its own (TMPDIR) and, once it has passed, fails when
# anything is left in that folder, or when the user's own folders gained a name the tests make. Only
# those names are compared there, so another program writing to the home meanwhile is no failure.
# Usage: leaves_nothing.sh <command> [argument...]
set -uo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-run-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

# The tests' names in the user's folders: WebKit's folders of the window tests, and anything of Quorva's.
test_names() {
  local folder
  for folder in "${XDG_DATA_HOME:-$HOME/.local/share}" "${XDG_CACHE_HOME:-$HOME/.cache}" \
    "${XDG_CONFIG_HOME:-$HOME/.config}" "$HOME/Desktop" "$HOME/Downloads"; do
    find "$folder" -mindepth 1 -maxdepth 1 \( -name window_bridge_tests -o -iname '*quorva*' \
      -o -iname '*payslip*' \) 2>/dev/null
  done | sort
}

before=$(test_names)
TMPDIR=$tmp "$@" || exit

mapfile -t left < <(cd "$tmp" && find . -mindepth 1 -maxdepth 2 | cut -c3- | sort)
mapfile -t gained < <(comm -13 <(echo "$before") <(test_names))
((${#left[@]} + ${#gained[@]} == 0)) && exit 0
echo "FAIL: the tests passed but left these behind:" >&2
((${#left[@]})) && printf '  in the temporary folder: %s\n' "${left[@]}" >&2
((${#gained[@]})) && printf '  %s\n' "${gained[@]}" >&2
exit 1
