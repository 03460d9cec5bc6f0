#!/usr/bin/env bash
# Measures what a fresh process of the program costs, beside plain capture tools, in one
# run: each tool runs once per round in turn, and the medians over the rounds are printed.
#
#   scripts/cold-table.sh [-n ROUNDS] BUILD [BUILD...]
#
# BUILD is a build folder holding `quorvelle`; several are run in turn, so that builds are
# compared under the same load. The first one's `bench/bench_first_frame` (built with
# -DQV_BUILD_BENCH=ON) gives the first-frame figures and the bare portal round trip.
# Measured, each where its tools are installed (what is missing is said and skipped):
#   instant    process start to exit with the PNG written: `quorvelle --instant`, scrot on
#              Xvfb with openbox, grim and the bare portal round trip on headless sway;
#              1080p and 4K realistic desktops; all processors, pinned to 2 and to 1
#   diagnostic the diagnostic's encode, decode and first-frame stages and whether it passed
#              (X11, all processors and 2)
#   resident   RSS and PSS of the idle resident once its tray icon is up
#   first      capture to first full paint and the editor's resident memory then (the
#              first-frame benchmark: X11 with openbox and without a window manager on all
#              processors, 2 and 1; Wayland through the portal on all)
# Everything runs inside scripts/test-env.sh --portal (private bus, sway and portal) and
# private Xvfb servers of each size, holding the portal's lock; all are stopped at the end.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")

rounds=5
if [[ ${1:-} == -n ]]; then rounds=$2; shift 2; fi
if [[ ${1:-} != --inside ]]; then
  [[ $# -gt 0 ]] || { echo "usage: $0 [-n ROUNDS] BUILD [BUILD...]" >&2; exit 2; }
  builds=()
  for b in "$@"; do
    [[ -x $b/quorvelle ]] || { echo "cold-table: no $b/quorvelle" >&2; exit 2; }
    builds+=("$(cd "$b" && pwd)")
  done
  exec flock /tmp/qv-portal.lock "$here/test-env.sh" --portal -- "$0" --inside "$rounds" "${builds[@]}"
fi
rounds=$2
shift 2
builds=("$@")
bench_first_frame=${builds[0]}/bench/bench_first_frame

work=$(mktemp -d /tmp/qv-cold-table.XXXXXX)
results=$work/results.tsv
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

has() { command -v "$1" >/dev/null 2>&1; }
skip() { echo "cold-table: skipped: $*" >&2; }
label() { echo "qv$1"; }
record() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$results"; }
cpu_list() { echo "0-$(($1 - 1))"; }
home=$work/home
mkdir -p "$home/Desktop" "$home/.config"

# Runs a command with its output discarded, pinned to the first $1 processors (0: all),
# and prints its milliseconds, or "fail".
timed() {
  local cpus=$1
  shift
  (
    [[ $cpus == 0 ]] || taskset -cp "$(cpu_list "$cpus")" $BASHPID >/dev/null
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo fail; exit 0; }
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  )
}

# Waits up to 20 s for a command to succeed.
wait_for() {
  for _ in $(seq 400); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "cold-table: timed out waiting for: $1" >&2
  return 1
}

# The realistic desktop of that size, drawn once and kept where the benchmarks keep it.
desktop_picture() {
  local folder=${TMPDIR:-/tmp}/quorvelle-bench-desktops
  local picture=$folder/$1x$2.png
  if [[ ! -f $picture ]] && has convert; then
    mkdir -p "$folder"
    echo "cold-table: drawing a $1x$2 desktop" >&2
    DESKTOP_SCRATCH=$folder bash "$project/bench/make_desktop.sh" "$1" "$2" "$picture.partial.png" >/dev/null 2>&1 &&
      mv "$picture.partial.png" "$picture"
  fi
  [[ -f $picture ]] && echo "$picture"
}

# A private Xvfb of size $1 x $2 with openbox and the desktop on its root; sets x_display.
start_x11() {
  Xvfb -displayfd 5 -screen 0 "$1x$2x24" -nolisten tcp -noreset 5>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "[[ -s '$work/display' ]]"
  x_display=":$(head -n1 "$work/display")"
  rm "$work/display"
  DISPLAY=$x_display openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  wait_for "DISPLAY=$x_display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
  local picture
  if picture=$(desktop_picture "$1" "$2") && has display; then
    # display exits once the root shows the picture.
    DISPLAY=$x_display display -window root "$picture" >/dev/null 2>&1 || true
  else
    skip "the realistic desktop on $1x$2 (ImageMagick missing): the root stays black"
  fi
}

instant_ran() { compgen -G "$home/Desktop/*.png" >/dev/null; }

# One instant screenshot by tool $2 pinned to $1 processors, recorded under case $3.
instant() {
  local cpus=$1 tool=$2 case=$3 ms
  rm -f "$home/Desktop/"*
  case $tool in
    qv*) ms=$(timed "$cpus" "${builds[${tool#qv}]}/quorvelle" --instant) ;;
    scrot) ms=$(timed "$cpus" scrot -o "$home/Desktop/scrot.png") ;;
    grim) ms=$(timed "$cpus" grim "$home/Desktop/grim.png") ;;
    portal) ms=$(QV_BENCH_PORTAL_CLIENT=1 timed "$cpus" "$bench_first_frame") ;;
  esac
  [[ $tool == portal ]] || instant_ran || ms=fail
  record "instant $case cpus:$cpus" "$tool" "$ms"
}

# One diagnostic run of build $2 pinned to $1 processors: its budgeted stages and verdict.
diagnostic() {
  local cpus=$1 b=$2 case=$3 out=$work/diagnostic status=0
  rm -rf "$out"
  (
    [[ $cpus == 0 ]] || taskset -cp "$(cpu_list "$cpus")" $BASHPID >/dev/null
    exec "${builds[$b]}/quorvelle" --linux-diagnostic "$out"
  ) >"$work/diagnostic.out" 2>&1 || status=$?
  for stage in encode decode "first frame"; do
    ms=$(sed -n "s/^timing: $stage \([0-9.]*\) ms.*/\1/p" "$work/diagnostic.out")
    record "diagnostic $case cpus:$cpus $stage" "$(label "$b")" "${ms:-fail}"
  done
  record "diagnostic $case cpus:$cpus passed (1 yes)" "$(label "$b")" "$([[ $status == 0 ]] && echo 1 || echo 0)"
}

x11_tools=()
for b in "${!builds[@]}"; do x11_tools+=("$(label "$b")"); done
if has scrot; then x11_tools+=(scrot); else skip "scrot (not installed)"; fi
wayland_tools=("${x11_tools[@]/scrot/}")
if has grim; then wayland_tools+=(grim); else skip "grim (not installed)"; fi
if [[ -x $bench_first_frame ]]; then wayland_tools+=(portal); else skip "the portal round trip and the first frame ($bench_first_frame not built)"; fi

# ---------------------------------------------------------------- X11
if has Xvfb && has openbox; then
  for size in 1920x1080 3840x2160; do
    w=${size%x*} h=${size#*x}
    start_x11 "$w" "$h"
    [[ $h == 1080 ]] && resident_display=$x_display
    echo "cold-table: X11 $size on $x_display" >&2
    (
      export DISPLAY=$x_display HOME=$home XDG_CONFIG_HOME=$home/.config XDG_SESSION_TYPE=x11
      unset WAYLAND_DISPLAY
      for ((r = 0; r < rounds; r++)); do
        for cpus in 0 2 1; do
          for tool in "${x11_tools[@]}"; do [[ -z $tool ]] || instant "$cpus" "$tool" "x11 ${h}p"; done
        done
        for cpus in 0 2; do
          for b in "${!builds[@]}"; do diagnostic "$cpus" "$b" "x11 ${h}p"; done
        done
      done
    )
  done
else
  skip "X11 (Xvfb or openbox missing)"
fi

# ---------------------------------------------------------------- Wayland
if has sway && has swaybg && [[ -n ${SWAYSOCK:-} ]]; then
  for size in 1920x1080 3840x2160; do
    w=${size%x*} h=${size#*x}
    # Headless sway keeps a created output: the second becomes a small one beside the first.
    swaymsg output HEADLESS-1 resolution "$size" position 0 0 scale 1 >/dev/null
    swaymsg output HEADLESS-2 resolution 640x480 position "$w" 0 scale 1 >/dev/null
    if picture=$(desktop_picture "$w" "$h"); then
      swaybg -o HEADLESS-1 -i "$picture" -m stretch >/dev/null 2>&1 &
      background=$!
      pids+=("$background")
    else
      background=
      skip "the realistic desktop on sway $size"
    fi
    echo "cold-table: sway $size" >&2
    (
      export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_SESSION_TYPE=wayland
      unset DISPLAY
      # The portal's services start on the first call: every measured run meets them running.
      instant 0 "${wayland_tools[0]}" warm-up
      for ((r = 0; r < rounds; r++)); do
        for cpus in 0 2 1; do
          for tool in "${wayland_tools[@]}"; do [[ -z $tool ]] || instant "$cpus" "$tool" "sway ${h}p"; done
        done
      done
    )
    [[ -z $background ]] || kill "$background"
  done
  swaymsg output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1 >/dev/null
  swaymsg output HEADLESS-2 resolution 2560x1440 position 1920 0 scale 2 >/dev/null
else
  skip "Wayland (sway or swaybg missing)"
fi

# ---------------------------------------------------------------- the idle resident
if has status-notifier-watcher && has dbus-send && [[ -n ${resident_display:-} ]]; then
  status-notifier-watcher >/dev/null 2>&1 &
  pids+=($!)
  owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
  }
  wait_for "owned org.kde.StatusNotifierWatcher"
  for ((r = 0; r < rounds; r++)); do
    for b in "${!builds[@]}"; do
      env -u WAYLAND_DISPLAY DISPLAY="$resident_display" XDG_SESSION_TYPE=x11 HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" "${builds[$b]}/quorvelle" >/dev/null 2>&1 &
      resident=$!
      if wait_for "owned org.kde.StatusNotifierItem-$resident-1"; then
        # What it began beside the icon settles first.
        sleep 1
        record "resident idle RSS MiB" "$(label "$b")" \
          "$(awk '/^Rss:/ { printf "%.1f", $2 / 1024 }' "/proc/$resident/smaps_rollup")"
        record "resident idle PSS MiB" "$(label "$b")" \
          "$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' "/proc/$resident/smaps_rollup")"
      else
        record "resident idle RSS MiB" "$(label "$b")" fail
      fi
      kill "$resident" 2>/dev/null || true
      wait "$resident" 2>/dev/null || true
    done
  done
else
  skip "the idle resident (status-notifier-watcher, dbus-send or X11 missing)"
fi

# ---------------------------------------------------------------- first frame
# The benchmark runs the builds in turn on servers of its own; its counters are suffixed
# with each build's place when there are several.
first_frame() {
  local cpus=$1 filter=$2 binaries
  binaries=$(printf '%s/quorvelle:' "${builds[@]}")
  QV_BENCH_BINARY=${binaries%:} QV_BENCH_CPUS=$cpus "$bench_first_frame" --benchmark_filter="$filter" \
    --benchmark_format=json 2>/dev/null | awk -v cpus="$cpus" -v count="${#builds[@]}" -v out="$results" '
      /"name":/ { gsub(/[",]/, "", $2); name = $2 }
      /"error_message":/ { sub(/^ *"error_message": */, ""); print "cold-table: " name ": " $0 > "/dev/stderr" }
      /"(median_ms|rss_MB)(_[0-9]+)?":/ {
        key = $1; gsub(/[":]/, "", key); value = $2; gsub(/,/, "", value)
        build = 0
        if (match(key, /_[0-9]+$/)) { build = substr(key, RSTART + 1); key = substr(key, 1, RSTART - 1) }
        tool = name ~ /PortalRoundTrip/ ? "portal" : "qv" build
        where = name ~ /X11/ ? "x11" : "sway"
        split(name, part, "/"); height = part[3]; sub(/h:/, "", height); wm = name ~ /wm:0/ ? " no WM" : ""
        printf "first %s %sp%s cpus:%s %s\t%s\t%.1f\n", where, height, wm, cpus, key, tool, value >> out
      }'
}
if [[ -x $bench_first_frame ]]; then
  echo "cold-table: first frame" >&2
  first_frame 0 'BM_FirstFrame|BM_PortalRoundTrip' || skip "first frame on all processors failed"
  for cpus in 2 1; do first_frame "$cpus" 'BM_FirstFrameX11' || skip "first frame on $cpus processors failed"; done
fi

# ---------------------------------------------------------------- the table
echo
echo "load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min); $rounds rounds; CPUs: $(nproc)"
echo "(first: each figure is the benchmark's own median of its iterations, one benchmark run)"
for b in "${!builds[@]}"; do echo "$(label "$b") = ${builds[$b]}/quorvelle"; done
awk -F'\t' '
  { key = $1 SUBSEP $2; if (!(key in n)) order[++keys] = key; v[key, ++n[key]] = $3 }
  END {
    for (k = 1; k <= keys; k++) {
      key = order[k]; split(key, part, SUBSEP)
      count = 0; fails = 0
      for (i = 1; i <= n[key]; i++) if (v[key, i] == "fail") fails++; else x[++count] = v[key, i] + 0
      for (i = 2; i <= count; i++) for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
      median = count ? sprintf("%.1f", x[int((count + 1) / 2)]) : "-"
      printf "%-58s %-8s %9s  (%d runs%s)\n", part[1], part[2], median, count, fails ? ", " fails " failed" : ""
    }
  }' "$results" | grep -v warm-up
