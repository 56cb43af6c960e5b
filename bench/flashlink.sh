#!/usr/bin/env bash
# The cost of an open, idle flash link on each link kind (serial on a
# pseudo-terminal, USB HID and full-speed USB on the simulated back-end), as
# CPU time over a stretch of wall time, against the goal of less than 2 % of
# one core.
#   bench/flashlink.sh [seconds per link kind, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
build/bench/flash_link_bench "${1:-10}"
