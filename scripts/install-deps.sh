#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Idempotent:
# when everything is present it only asks dpkg and returns.
set -euo pipefail

build_packages=(
  cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  libcairo2-dev libpango1.0-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev libicu-dev
  libpng-dev zlib1g-dev libisal-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xkb-dev
  libxcb-render0-dev libxcb-cursor-dev libxkbcommon-dev libxkbcommon-x11-dev libwayland-dev
  libwayland-bin wayland-protocols libsdbus-c++-dev libsdbus-c++-bin libsystemd-dev
  fonts-roboto-unhinted
)
test_packages=(
  xvfb xauth openbox xserver-xorg-core xserver-xorg-video-dummy x11-utils x11-xserver-utils xdotool
  xclip imagemagick pngcheck sway swaybg grim wl-clipboard wtype wayland-utils dbus-daemon
  xdg-desktop-portal xdg-desktop-portal-wlr pipewire fonts-wqy-microhei clang libclang-rt-14-dev
  clang-16 libclang-rt-16-dev x11-apps libxcb-xfixes0-dev
  procps util-linux weston scrot fonts-lohit-taml fonts-lohit-deva fonts-thai-tlwg fonts-hosny-amiri
  haskell-status-notifier-item-utils libdbusmenu-tools libglib2.0-bin dbus-bin
)

wanted=("${build_packages[@]}")
wanted+=("${test_packages[@]}")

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
