#!/usr/bin/env bash
# Runs the program in the user's session, or on a private X server when there is no
# display at all, so that `make run` also works on a headless machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; running on a private X server (Xvfb) that stops with the program" >&2
  exec "$here/test-env.sh" --x11 -- "$@"
fi
exec "$@"
