#!/usr/bin/env bash
# Builds everything, starts simulated remotes (on a pseudo-terminal, as a USB
# HID device and as a device of the remote's own USB driver) and talks to them
# through the library with qortool: identification, battery, a command and IR codes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
bin=build

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

# start_remote NAME [QORSIM OPTION]...: starts qorsim in the background and
# waits for the path it prints.
start_remote() {
  local name=$1
  shift
  "$bin/simulator/qorsim" "$@" >"$work/$name.out" &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/$name.out" ]] && break; sleep 0.05; done
  [[ -s "$work/$name.out" ]] || { echo "qorsim $* did not start" >&2; exit 1; }
  echo "remote at $(head -1 "$work/$name.out")"
}

step "Starting the simulated remote on a pseudo-terminal"
start_remote serial --link "$work/com1" --product "Pellam" --battery 72
echo "published as $work/com1"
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

export QORCOM_SIM_DIR="$work/usb"
step "Starting a second simulated remote as a USB HID device"
start_remote hid --hid --product "Pirel" --battery 64 --boot-timeout 1000
step "qortool info (USB HID remote, device type 3)"
"$bin/tools/qortool/qortool" --type 3 info
step "qortool download-fw, wait-start and verify (transfers through the boot loader, USB HID remote)"
head -c 20000 /dev/urandom >"$work/app.bin"
"$bin/tools/qorimage/qorimage" convert "$work/app.bin" "$work/app.mot" --to srec --address 0x220000 >/dev/null
"$bin/tools/qortool/qortool" --type 3 download-fw "$work/app.mot"
"$bin/tools/qortool/qortool" --type 3 wait-start
"$bin/tools/qortool/qortool" --type 3 --json verify "$work/app.mot"

step "Starting a third simulated remote as a device of its own USB driver"
start_remote pipe --pipe --product "Pellam" --battery 93
step "qortool send GPID and battery (USB pipe remote, device type 6)"
"$bin/tools/qortool/qortool" --type 6 send GPID
"$bin/tools/qortool/qortool" --type 6 battery
step "done"
