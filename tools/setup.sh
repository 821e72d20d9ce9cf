#!/usr/bin/env bash
# Installs every Debian package that building, running and testing KLANGOR needs.
# Idempotent: quiet when everything is present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont libasound2-dev libsdl2-dev libpulse-dev
  libpipewire-0.3-dev
  xvfb xauth sox
  # icons rendered at build time; checks of the menu entries, the AppStream data and the .deb
  librsvg2-bin desktop-file-utils appstream lintian dpkg-dev file
  fonts-dejavu-core qt6-translations-l10n
  # the timing benchmarks: a CPU hog, and each sound server with a pipe sink to record the card path
  stress-ng pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber pipewire-bin dbus-daemon
  # the seen/heard benchmark: screen pixels through X, keys through XTEST
  libxcb1-dev xdotool
  # the practice's shared record: Qt's PostgreSQL driver and libpq (whose socket the sync's end shuts down);
  # a private server and certificates for its tests
  libqt6sql6-psql libpq-dev postgresql openssl
)

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: this system has no apt/dpkg. Install by hand: ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "setup: missing packages (${missing[*]}) and no sudo; run as root." >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
