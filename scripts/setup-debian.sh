#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorva need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format git
  libsqlcipher-dev libssl-dev libargon2-dev nlohmann-json3-dev libfmt-dev libboost-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev
  liborcus-dev libixion-dev libxlsxwriter-dev libqrcodegencpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdg-utils dbus-x11
  chromium
  # A small btrfs image, on which the tests fill a copy-on-write disk for real.
  btrfs-progs
  # Malayalam and Devanagari, so the window and the test browser draw the messages' scripts, not boxes.
  fonts-smc-manjari fonts-lohit-deva
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node may come from outside Debian (its npm then conflicts with Debian's): take Debian's only when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

# Another program may be installing packages (the desktop's updater, say): wait for it, up to ten
# minutes, rather than fail. apt-get install waits by itself; apt-get update does not, so it is tried
# again while the lock is what stops it.
lock_wait_seconds=600

apt_update() {
  local waited=0 out
  until out=$("${apt[@]}" update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$waited" -ge "$lock_wait_seconds" ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting for another program to finish installing packages..." >&3
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$out" ] || printf '%s\n' "$out"
}

# The package manager's own output runs to thousands of lines; it goes to a log, shown only on failure.
show_log_and_fail() {
  echo "Installing the packages failed. The end of its log ($log):" >&2
  tail -n 30 "$log" >&2
  exit 1
}

if [ ${#missing[@]} -gt 0 ]; then
  apt=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Installing packages needs sudo, which this PC lacks. As root: apt-get install sudo;" \
        "adduser $(id -un) sudo; then log in again." >&2
      exit 1
    fi
    # sudo clears the environment, so the settings go inside it, through env. Its password is asked
    # for first, while the terminal still shows what it says.
    sudo -v
    apt=(sudo "${apt[@]}")
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/quorva-setup.XXXXXX.log")
  exec 3>&2 # the terminal, for the one line the log should not swallow
  echo "Installing the Debian packages Quorva needs: ${#missing[@]} (this takes a few minutes)..."
  apt_update >>"$log" 2>&1 || show_log_and_fail
  "${apt[@]}" install -y -qq -o DPkg::Lock::Timeout="$lock_wait_seconds" --no-install-recommends \
    "${missing[@]}" >>"$log" 2>&1 || show_log_and_fail
  rm -f "$log"
  echo "Packages installed."
fi
