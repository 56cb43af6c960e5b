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
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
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
step "done"
