#!/usr/bin/env bash
# Runs the program in the user's session. On a machine without any display it starts a
# private X server with a window manager instead and, unless arguments were given, runs the
# program's own end-to-end diagnostic there, prints its report and where its images are,
# and stops everything it started before the server goes.
#
#   scripts/run.sh PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} == --inside-private-server ]]; then
  # Inside the private server: the program gets a session of its own, so that whatever it
  # leaves running (a message window, a clipboard helper) can be ended by its group id
  # while the server is still there.
  shift
  setsid "$@" &
  pid=$!
  status=0
  wait "$pid" || status=$?
  kill -KILL -- "-$pid" 2>/dev/null || true
  exit "$status"
fi

program=$1
shift
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

if [[ $# -gt 0 ]]; then
  echo "run: no display found; running on a private X server (Xvfb) that stops with the program" >&2
  exec "$here/test-env.sh" --x11 -- "$0" --inside-private-server "$program" "$@"
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/quorvelle-diagnostic.XXXXXX")
echo "run: no display found; running the diagnostic on a private X server (Xvfb with openbox)" >&2
status=0
"$here/test-env.sh" --x11 -- "$0" --inside-private-server "$program" --linux-diagnostic "$out" || status=$?
echo "run: the captured screen, the editor's frames and the saved files are in $out:" >&2
(cd "$out" && ls -1 | sed 's/^/run:   /') >&2
if [[ $status -eq 0 ]]; then
  echo "run: diagnostic passed" >&2
else
  echo "run: diagnostic failed (exit status $status)" >&2
fi
exit "$status"
