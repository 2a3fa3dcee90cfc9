#!/usr/bin/env bash
# Builds everything, starts the virtual receipt printer (receipt-sim) and the
# printer test console wired to it: COM1 and LPT1 of the console print on the
# virtual printer, which is also a network printer on a local TCP port.
#
# With a display the console stays open for you; close it to finish. Without
# one it runs under Xvfb, clicks through the print jobs itself, saves a
# screenshot of the window and the picture of the printed receipt, prints
# their paths and exits.
#
# RUN_BUILD_DIR chooses the build directory (default build/release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${RUN_BUILD_DIR:-build/release}
out="$root/build/run"   # the virtual ports, the transcript and the pictures

if [ "${1:-}" != --inside-xvfb ]; then
  bash scripts/install-deps.sh run
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" -j"$(nproc)"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A screen of our own; this script continues inside it.
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside-xvfb
  fi
fi

mkdir -p "$out"
rm -f "$out/transcript.txt" "$out/receipt.png" "$out/window.png" "$out/receipt-sim.log"
sim_pid=""
console_pid=""
cleanup() {
  [ -n "$console_pid" ] && kill "$console_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
}
trap cleanup EXIT

"$build/tools/receipt-sim/receipt-sim" --serial-link "$out/com1" --parallel "$out/lpt1" \
  --tcp 0 --transcript "$out/transcript.txt" --png "$out/receipt.png" --quiet \
  >"$out/receipt-sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^receipt-sim: ready' "$out/receipt-sim.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$out/receipt-sim.log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^receipt-sim: ready' "$out/receipt-sim.log" || { echo "receipt-sim did not start" >&2; exit 1; }
grep '^receipt-sim:' "$out/receipt-sim.log"
export PRINTDESK_COM1="$out/com1" PRINTDESK_LPT1="$out/lpt1"
# A free port, so that a printer or another run on 9100 is no obstacle.
network=$(sed -n 's/^receipt-sim: network port //p' "$out/receipt-sim.log")

stop_sim() {
  kill -TERM "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=""
  echo
  echo "Printed on the virtual printer:"
  cat "$out/transcript.txt"
  echo
  echo "Transcript:      $out/transcript.txt"
  [ -f "$out/receipt.png" ] && echo "Receipt picture: $out/receipt.png"
  return 0
}

if [ "${1:-}" != --inside-xvfb ]; then
  echo "Starting printdesk; its COM1 and LPT1 print on receipt-sim. Close the window to finish."
  echo "To print on it as a network printer, type $network in the 并口 field."
  "$build/printdesk/printdesk" || true
  stop_sim
  exit 0
fi

# No display of our own: drive the window as an operator would.
"$build/printdesk/printdesk" &
console_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'KX-T200')
window=${window%%$'\n'*}
sleep 1

# Centres of the controls in window coordinates (the console's fixed layout).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
line_text=(256 122) line_count=(295 182) parallel_port=(340 62)
serial_print=(63 228) serial_drawer=(63 188) serial_run=(366 180)
parallel_print=(167 228) parallel_drawer=(167 188) parallel_run=(446 180)

click "${line_count[@]}"
# Keys go to the window under the pointer: there is no window manager.
xdotool key ctrl+a
xdotool type 3
xdotool key Tab
for port in serial parallel; do
  print="${port}_print[@]" drawer="${port}_drawer[@]" run="${port}_run[@]"
  click "${line_text[@]}"
  xdotool key Up     # the first line text offered: Hello!Print on KXT200.
  click "${!print}"
  click "${line_text[@]}"
  xdotool key Down   # the next one: 欢迎使用打印机测试程序!
  click "${!print}"
  click "${!run}"
  click "${!drawer}"
done
# The same printer as a network printer, typed in the parallel port field.
click "${parallel_port[@]}"
xdotool key ctrl+a
xdotool type "$network"
click "${line_text[@]}"
xdotool key Up
click "${parallel_print[@]}"
click "${parallel_drawer[@]}"
sleep 1
import -window "$window" "$out/window.png"
kill "$console_pid"
wait "$console_pid" 2>/dev/null || true
console_pid=""
stop_sim
echo "Window:          $out/window.png"
