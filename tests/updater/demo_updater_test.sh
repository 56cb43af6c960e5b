#!/usr/bin/env bash
# The demo's updater part (the README's first command) with the programs of
# this build: it must end well, and the simulated remote's flash must then
# hold the firmware that the updater carried, as flashkeel-pack extracts it.
#   demo_updater_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$source_dir/scripts/demo.sh" --build-dir "$build_dir" --updater-only --work "$work/demo"

"$build_dir/tools/flashkeel-pack/flashkeel-pack" extract "$work/demo/flashkeel-pellam" Pellam "$work/extracted"
"$build_dir/tools/qorimage/qorimage" convert "$work/extracted/firmware" "$work/firmware.bin" --to bin
size=$(stat -c %s "$work/firmware.bin")
# The flash image starts at 0x200000; the firmware at 0x220000.
if ! cmp <(tail -c +$((0x20000 + 1)) "$work/demo/pellam-flash.bin" | head -c "$size") "$work/firmware.bin"; then
  echo "FAIL: the remote's flash does not hold the package's firmware" >&2
  exit 1
fi
echo "PASS: $size bytes of firmware in the remote's flash"
