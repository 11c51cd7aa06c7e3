#!/usr/bin/env bash
# Sets up and builds, then starts the soft-starter simulator with a small bus
# (three starters on a pseudo-terminal: VSX-30 at addresses 1 and 2, a VSM-12 at 3;
# one TCP gateway)
# and brellwick beside it. Closing the window stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}

bash scripts/install-deps.sh
bash scripts/build.sh

link="${XDG_RUNTIME_DIR:-/tmp}/tolvastra-sim-tty"
fifo=$(mktemp -u)
mkfifo "$fifo"
# The simulator takes control commands on stdin; keep it open until we exit.
sleep infinity >"$fifo" &
keep_open=$!
# Two starters of one model, so that settings can be compared and copied.
"$BUILD_DIR/tools/tolvastra-sim" --pty-link "$link" --tcp-port 5020 \
  --device 1,profile=VSX-30 --device 2,profile=VSX-30 --device 3,profile=VSM-12 <"$fifo" &
sim=$!
# The start page offers the simulated line as a ready entry while the demo
# runs: a file in the per-user web application folder names it.
user_webapp="${XDG_DATA_HOME:-$HOME/.local/share}/Morvane Controls/Tolvastra/webapp"
demo_line="$user_webapp/demo-line.json"
mkdir -p "$user_webapp"
printf '{"port": "%s", "baud": 19200, "parity": "E", "stopBits": 1, "minAddress": 1, "maxAddress": 3}\n' \
  "$link" >"$demo_line"
trap 'kill $sim $keep_open 2>/dev/null; rm -f "$fifo" "$demo_line"' EXIT
sleep 1

echo
echo "Simulator running: serial port $link (addresses 1, 2 and 3), Modbus TCP on 127.0.0.1:5020 (unit 1)."
echo "In brellwick, click \"Connect to the demo\" on the start page, or connect to TCP 127.0.0.1 port 5020."
echo

brellwick=$BUILD_DIR/brellwick
[ -x "$brellwick" ] || brellwick=$BUILD_DIR/host/brellwick
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running brellwick under Xvfb (nothing will be visible)."
  exec xvfb-run -a "$brellwick"
fi
"$brellwick"
