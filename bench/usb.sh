#!/usr/bin/env bash
# The library's USB links against the bare transport under them (the
# simulated USB back-end's sockets), and against the USB bus they stand for:
# pipe writes and reads, HID writes, HID reads at and beyond the bus rate,
# and the cost of an open HID link that idles.
#   bench/usb.sh [MiB through each pipe, default 64]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
build/bench/usb_link_bench "${1:-64}"
