#!/usr/bin/env bash
# The demo, in two parts, each against simulated remotes:
#  1. the updater: builds flashkeel with an update package (firmware App. 2.6.0.0 and a default
#     configuration for the Pellam), starts a simulated Pellam with firmware App. 2.5.10.1 as a device
#     of its own USB driver, updates it with `flashkeel --cli` and shows that it restarted with the new
#     firmware;
#  2. qortool: starts simulated remotes (on a pseudo-terminal, as a USB HID device and as a device of the
#     remote's own USB driver) and talks to them through the library: identification, battery, a
#     command and IR codes.
#
# Usage: scripts/demo.sh [--build-dir DIR] [--updater-only] [--work DIR]
#   --build-dir DIR  take the programs built in DIR; no bootstrap, no build
#   --updater-only   run the first part only
#   --work DIR       keep the demo's files in DIR (the remote's flash image among them)
set -euo pipefail
cd "$(dirname "$0")/.."

bin=
updater_only=
work=
while (($#)); do
  case $1 in
    --build-dir) bin=${2:?--build-dir needs a folder}; shift 2 ;;
    --updater-only) updater_only=1; shift ;;
    --work) work=${2:?--work needs a folder}; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0" | cut -c3-; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [[ -z $bin ]]; then
  bash scripts/bootstrap.sh
  bash scripts/build.sh >/dev/null
  bin=build
fi

keep_work=
if [[ -n $work ]]; then
  mkdir -p "$work"
  keep_work=1
else
  work=$(mktemp -d)
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [[ -n $keep_work ]] || rm -rf "$work"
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


# ---------------------------------------------------------------------------
# Part 1: the updater

# segment_header ID VERSION LENGTH: the 56-byte header in front of a segment of
# LENGTH bytes in the remote's flash ("SEGHEAD", the identifier, versions, date
# and time, its length and the segment's, with their check sums).
segment_header() {
  local -a h
  local i sum
  for ((i = 0; i < 56; i++)); do h[i]=255; done
  put() { # AT TEXT
    local at=$1 text=$2 k
    for ((k = 0; k < ${#text}; k++)); do printf -v "h[at + k]" '%d' "'${text:k:1}"; done
  }
  put 0 SEGHEAD
  sum=0; for ((i = 0; i < 7; i++)); do ((sum += h[i])); done; h[7]=$((sum & 255))
  put 8 "$1"
  sum=0; for ((i = 8; i < 15; i++)); do ((sum += h[i])); done; h[15]=$((sum & 255))
  put 16 01.00
  put 21 "$2"
  put 26 "2026- 3- 5"
  put 36 " 9: 7: 3"
  h[44]=56
  local total=$(($3 + 56))
  for ((i = 0; i < 4; i++)); do h[45 + i]=$(((total >> (8 * i)) & 255)); done
  sum=0; for ((i = 0; i < 53; i++)); do ((sum += h[i])); done
  h[53]=$((sum & 255)); h[54]=$(((sum >> 8) & 255))
  local bytes=
  for ((i = 0; i < 56; i++)); do bytes+=$(printf '\\x%02x' "${h[i]}"); done
  printf '%b' "$bytes"
}

step "Making the update package: firmware App. 2.6.0.0 and a default configuration for the Pellam"
# The firmware lives from 0x220000, above the configuration area (0x200000) and
# the segment closing it; its version text follows its header, where the
# simulated remote reads it (--app-version-at).
code=196608
{
  segment_header FW 2.6 $((13 + code))
  printf 'App. 2.6.0.0\0'
  head -c $code < <(yes 'Pellam application firmware App. 2.6.0.0 ')
} >"$work/pellam-app-2.6.0.0.bin"
"$bin/tools/qorimage/qorimage" convert "$work/pellam-app-2.6.0.0.bin" "$work/pellam-app-2.6.0.0.mot" \
  --to srec --address 0x220000
settings=6000
{
  segment_header CF 3.0 $settings
  head -c $settings < <(yes 'default settings of the Pellam ')
} >"$work/pellam-default.cfg"
"$bin/tools/flashkeel-pack/flashkeel-pack" build "$bin/updater/flashkeel" "$work/flashkeel-pellam" \
  --entry "models=Pellam Pellor,kind=firmware,version=App. 2.6.0.0,limit=NO LIMIT,file=$work/pellam-app-2.6.0.0.mot" \
  --entry "models=Pellam Pellor,kind=config,version=3.0,file=$work/pellam-default.cfg"
"$bin/tools/flashkeel-pack/flashkeel-pack" list "$work/flashkeel-pellam"

export QORCOM_SIM_DIR="$work/updater-usb"
mkdir -p "$QORCOM_SIM_DIR"
step "Starting a simulated Pellam with firmware App. 2.5.10.1, as a device of its own USB driver"
# At the pace of full-speed USB, its boot loader answering a little late as
# flash does; it restarts 8 s after the host's last frame.
start_remote updater --pipe --device-type 6 --product Pellam --battery 88 \
  --app-version "App. 2.5.10.1" --app-version-at 0x220038 --flash-file "$work/pellam-flash.bin" \
  --pace --boot-reply-delay 40
updater_remote=${pids[-1]}
"$bin/tools/qortool/qortool" --type 6 send GAPV

step "flashkeel --cli --yes --replace-config: the default configuration, then the firmware"
"$work/flashkeel-pellam" --cli --yes --replace-config

step "The remote restarted with the new firmware"
"$bin/tools/qortool/qortool" --type 6 info
version=$("$bin/tools/qortool/qortool" --type 6 send GAPV)
echo "$version"
[[ $version == *"App. 2.6.0.0"* ]] || { echo "the remote does not run App. 2.6.0.0" >&2; exit 1; }

step "Its flash holds the package's firmware"
kill "$updater_remote" && wait "$updater_remote" || true # qorsim saves its flash as it ends
size=$(stat -c %s "$work/pellam-app-2.6.0.0.bin")
if cmp <(tail -c +$((0x20000 + 1)) "$work/pellam-flash.bin" | head -c "$size") "$work/pellam-app-2.6.0.0.bin"; then
  echo "$size bytes from 0x220000 as in pellam-app-2.6.0.0.mot"
else
  echo "the flash differs from the firmware" >&2
  exit 1
fi
unset QORCOM_SIM_DIR
[[ -z $updater_only ]] || exit 0

# ---------------------------------------------------------------------------
# Part 2: qortool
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
