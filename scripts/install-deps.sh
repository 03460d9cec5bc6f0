#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: when everything is present it
# only asks dpkg and returns.
#
#   scripts/install-deps.sh --run   what building and running the program need (`make run`),
#                                   with Xvfb and openbox for the run on a private X server
#   scripts/install-deps.sh         that and what the tests, benchmarks and fuzzers need
set -euo pipefail

run_packages=(
  cmake ninja-build g++ make pkg-config libfmt-dev
  libcairo2-dev libpango1.0-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev libicu-dev
  libpng-dev zlib1g-dev libisal-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xkb-dev
  libxcb-render0-dev libxcb-cursor-dev libxkbcommon-dev libxkbcommon-x11-dev libwayland-dev
  libwayland-bin wayland-protocols libsdbus-c++-dev libsystemd-dev
  fonts-roboto-unhinted
  xvfb openbox x11-utils
)
# One package (or one group) a line, so that additions merge.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libsdbus-c++-bin
  xauth xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-apps xdotool xclip
  imagemagick pngcheck
  sway swaybg grim wl-clipboard wtype wayland-utils weston
  dbus-daemon dbus-bin libglib2.0-bin
  xdg-desktop-portal xdg-desktop-portal-wlr pipewire
  haskell-status-notifier-item-utils libdbusmenu-tools
  fonts-wqy-microhei
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  procps util-linux scrot
  libxcb-xfixes0-dev
  fonts-lohit-taml fonts-lohit-deva fonts-thai-tlwg fonts-hosny-amiri
)

wanted=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  "") wanted+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or install them) to continue" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
