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
# minutes, rather than fail, and say so. apt-get's own wait (DPkg::Lock::Timeout) is silent and covers
# only the install, so each apt-get is tried again every few seconds while a lock is what stops it.
lock_wait_seconds=600
said_waiting=false

log_output() {
  [ -z "$1" ] || printf '%s\n' "$1" >>"$log"
}

# Runs apt-get with the given arguments, its output into the log.
apt_get() {
  local waited=0 out
  until out=$("${apt[@]}" "$@" 2>&1); do
    log_output "$out"
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$waited" -ge "$lock_wait_seconds" ]; then
      return 1
    fi
    if [ "$said_waiting" = false ]; then
      echo "Waiting for another program to finish installing packages..." >&2
      said_waiting=true
    fi
    sleep 5
    waited=$((waited + 5))
  done
  log_output "$out"
}

# The package manager's own output runs to thousands of lines; it goes to a log, shown only on failure.
show_log_and_fail() {
  echo "Installing the packages failed. The end of its log ($log):" >&2
  tail -n 30 "$log" >&2
  exit 1
}

# What to do where sudo is missing or refuses this user; README.md quotes it. $1 says what is wrong,
# $2 is the step that installs sudo, where it is missing.
explain_sudo() {
  local name
  name=$(id -un)
  {
    echo "Installing packages needs sudo, $1. Set it up once as root:"
    echo "  su -"
    [ -z "${2:-}" ] || echo "  $2"
    echo "  adduser $name sudo"
    echo "  exit"
    echo "Then log out of the desktop and log in again, and run the same command again."
  } >&2
  exit 1
}

# sudo's own words when it refuses the user: asked in English, whatever the language of the desktop.
sudo_refusals='may not run sudo on|is not in the sudoers file'

if [ ${#missing[@]} -gt 0 ]; then
  apt=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || explain_sudo "which this PC lacks" "apt-get install sudo"
    # Its password is asked for first, while the terminal still shows what it says. The prompt and
    # its "try again" go to the terminal itself; its stderr is read for a refusal, then shown.
    if ! sudo_said=$(LC_ALL=C sudo -v 2>&1); then
      printf '%s\n' "$sudo_said" >&2
      if grep -Eq "$sudo_refusals" <<<"$sudo_said"; then
        explain_sudo "which does not let $(id -un) use it"
      fi
      exit 1
    fi
    [ -z "$sudo_said" ] || printf '%s\n' "$sudo_said" >&2
    # sudo clears the environment, so the settings go inside it, through env.
    apt=(sudo "${apt[@]}")
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/quorva-setup.XXXXXX.log")
  echo "Installing the Debian packages Quorva needs: ${#missing[@]} (this takes a few minutes)..."
  apt_get update -qq || show_log_and_fail
  apt_get install -y -qq --no-install-recommends "${missing[@]}" || show_log_and_fail
  rm -f "$log"
  echo "Packages installed."
fi
