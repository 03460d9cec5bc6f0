#!/usr/bin/env bash
# Runs a command inside private, real desktop environments and stops everything it
# started (by process id) when the command ends, fails or is interrupted:
#   - X11: Xvfb on a free display number with openbox as window manager
#   - Wayland: headless sway as an unprivileged user, a second output at scale 2
#   - D-Bus: a private session bus
#   - the real screenshot portal (only with --portal, which implies --wayland and --dbus):
#     pipewire and a portal configuration; the bus starts the portal on first use. The
#     portal always writes /tmp/out.png, so run such tests one at a time.
# Exports DISPLAY, WAYLAND_DISPLAY (absolute path), SWAYSOCK, DBUS_SESSION_BUS_ADDRESS
# and XDG_RUNTIME_DIR (a private folder) to the command.
#
#   scripts/test-env.sh [--x11] [--wayland] [--dbus] -- command args...
# With no environment flag all three are started.
set -euo pipefail

want_x11=0 want_wayland=0 want_dbus=0 want_portal=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --x11) want_x11=1 ;;
    --wayland) want_wayland=1 ;;
    --dbus) want_dbus=1 ;;
    --portal) want_portal=1 want_wayland=1 want_dbus=1 ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
if [[ $want_x11$want_wayland$want_dbus == 000 ]]; then want_x11=1 want_wayland=1 want_dbus=1; fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--x11] [--wayland] [--dbus] [--portal] -- command..." >&2; exit 2; }

state=$(mktemp -d /tmp/quorvelle-env.XXXXXX)
chmod 755 "$state"
pids=()

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$state"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local check=$1 seconds=$2
  for _ in $(seq $((seconds * 20))); do
    eval "$check" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "test-env: timed out waiting for: $check" >&2
  return 1
}

export XDG_RUNTIME_DIR="$state/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE

if [[ $want_x11 == 1 ]]; then
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$state/display" \
    >"$state/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for "[[ -s '$state/display' ]]" 20
  export DISPLAY=":$(head -n1 "$state/display")"
  openbox --sm-disable >"$state/openbox.log" 2>&1 &
  pids+=($!)
  wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 20
  echo "test-env: X11 on $DISPLAY with openbox"
fi

if [[ $want_wayland == 1 ]]; then
  sway_home="$state/sway"
  mkdir -p "$sway_home/run"
  chmod 700 "$sway_home" "$sway_home/run"
  cat >"$sway_home/config" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1
CONF
  chown -R 65534:65534 "$sway_home"
  env -i PATH="$PATH" HOME="$sway_home" XDG_RUNTIME_DIR="$sway_home/run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$sway_home/config" \
    >"$state/sway.log" 2>&1 &
  pids+=($!)
  wait_for "ls '$sway_home'/run/sway-ipc.*.sock && [[ -S '$sway_home/run/wayland-1' ]]" 30
  export WAYLAND_DISPLAY="$sway_home/run/wayland-1"
  export SWAYSOCK=$(ls "$sway_home"/run/sway-ipc.*.sock | head -n1)
  # The socket exists a moment before sway answers on it.
  wait_for "swaymsg -t get_version" 30
  swaymsg create_output >/dev/null
  swaymsg output HEADLESS-2 resolution 2560x1440 position 1920 0 scale 2 >/dev/null
  echo "test-env: Wayland on $WAYLAND_DISPLAY (HEADLESS-1 1920x1080, HEADLESS-2 2560x1440 at scale 2)"
fi

if [[ $want_portal == 1 ]]; then
  # The wlr backend has no Access interface, and without one the Screenshot interface is
  # not offered; a .portal file naming one is enough, since an unsandboxed non-interactive
  # caller is never asked. The bus daemon below passes XDG_DESKTOP_PORTAL_DIR, WAYLAND_DISPLAY
  # and XDG_CURRENT_DESKTOP on to the services it starts.
  portal_dir="$state/portals"
  mkdir -p "$portal_dir"
  cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$portal_dir/"
  printf '[portal]\nDBusName=org.freedesktop.impl.portal.desktop.quorvelle.access\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=sway;\n' \
    >"$portal_dir/fakeaccess.portal"
  export XDG_DESKTOP_PORTAL_DIR="$portal_dir"
  pipewire >"$state/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for "[[ -S '$XDG_RUNTIME_DIR/pipewire-0' ]]" 20
  echo "test-env: pipewire running; the screenshot portal starts on the first call"
fi

if [[ $want_dbus == 1 ]]; then
  # Services the bus starts (the screenshot portal) inherit this environment.
  XDG_CURRENT_DESKTOP=sway dbus-daemon --session --fork --nopidfile \
    --address="unix:path=$state/bus" --print-address=6 --print-pid=7 \
    6>"$state/bus.address" 7>"$state/bus.pid"
  wait_for "[[ -s '$state/bus.pid' ]]" 10
  pids+=($(head -n1 "$state/bus.pid"))
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$state/bus.address")
  echo "test-env: D-Bus session bus at $DBUS_SESSION_BUS_ADDRESS"
fi

"$@"
