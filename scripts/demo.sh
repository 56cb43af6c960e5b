#!/usr/bin/env bash
# Builds everything, starts the simulated remote and talks to it through the
# library with qortool: identification, battery, a command and IR codes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
bin=build

work=$(mktemp -d)
sim_pid=
usb_pid=
pipe_pid=
cleanup() {
  [[ -n "$pipe_pid" ]] && kill "$pipe_pid" 2>/dev/null && wait "$pipe_pid" 2>/dev/null
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [[ -n "$usb_pid" ]] && kill "$usb_pid" 2>/dev/null && wait "$usb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

step "Starting the simulated remote on a pseudo-terminal"
"$bin/simulator/qorsim" --link "$work/com1" --product "Pellam" --battery 72 >"$work/qorsim.out" &
sim_pid=$!
for _ in $(seq 100); do [[ -e "$work/com1" ]] && break; sleep 0.05; done
[[ -e "$work/com1" ]] || { echo "qorsim did not start" >&2; exit 1; }
echo "remote on $(head -1 "$work/qorsim.out"), published as $work/com1"
export QORCOM_COM1="$work/com1"

qortool=("$bin/tools/qortool/qortool" --port 1 --type 0)
step "qortool info (serial remote, device type 0)"
"${qortool[@]}" info
step "qortool send GAPV"
"${qortool[@]}" send GAPV
step "qortool ir-send 255 2 38000 a1b2c3d4"
"${qortool[@]}" ir-send 255 2 38000 a1b2c3d4 && echo "sent"
step "qortool ir-learn A"
"${qortool[@]}" ir-learn A
step "qortool --json battery"
"${qortool[@]}" --json battery

step "Starting a second simulated remote as a USB HID device"
export QORCOM_SIM_DIR="$work/usb"
"$bin/simulator/qorsim" --hid --product "Pirel" --battery 64 >"$work/usb.out" &
usb_pid=$!
for _ in $(seq 100); do [[ -s "$work/usb.out" ]] && break; sleep 0.05; done
[[ -s "$work/usb.out" ]] || { echo "qorsim --hid did not start" >&2; exit 1; }
echo "remote at $(head -1 "$work/usb.out")"
step "qortool info (USB HID remote, device type 3)"
"$bin/tools/qortool/qortool" --type 3 info

step "Starting a third simulated remote as a device of its own USB driver"
"$bin/simulator/qorsim" --pipe --product "Pellam" --battery 93 >"$work/pipe.out" &
pipe_pid=$!
for _ in $(seq 100); do [[ -s "$work/pipe.out" ]] && break; sleep 0.05; done
[[ -s "$work/pipe.out" ]] || { echo "qorsim --pipe did not start" >&2; exit 1; }
echo "remote at $(head -1 "$work/pipe.out")"
step "qortool send GPID and battery (USB pipe remote, device type 6)"
"$bin/tools/qortool/qortool" --type 6 send GPID
"$bin/tools/qortool/qortool" --type 6 battery
step "done"
