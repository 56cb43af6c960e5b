#!/usr/bin/env bash
# Programming speed of the flash module on each link, next to the line's
# bound: a 1 MiB image into the simulated remote paced at its real line rate,
# then unpaced (the library's own cost, the remote's CPU time beside it). The
# paced serial and HID runs take about two and three minutes.
#   bench/flash.sh [KiB, default 1024]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
kib=${1:-1024}
echo "== paced at the real line rate"
build/bench/flash_transfer_bench --pace --kib "$kib"
echo
echo "== unpaced"
build/bench/flash_transfer_bench --kib "$kib"
