#!/usr/bin/env bash
# Image files side by side: qorimage (the library's CHexFile) against srec_cat
# (srecord) and objcopy (binutils) on the same inputs, in one run:
#   - a 16 MiB image loaded from S-records and from Intel hex and written as binary;
#   - the reverse: 16 MiB of binary written as S-records and as Intel hex;
#   - a sparse image (64 blocks of 64 KiB spread over 64 MiB) to binary and to Intel hex;
#   - a file of 100,000 records that each start a new block, in address order and shuffled;
# then the image checksum throughput (image_checksum_bench).
# Each command runs ROUNDS times (default 3); the table shows the fastest run:
# wall time, CPU time (user + system), MB/s of text (input text for loads, output
# text for writes, computed on wall time) and peak memory (GNU time).
# Work files go to bench/out/image (git-ignored).
#   bench/image.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}

bash scripts/bootstrap.sh
bash scripts/build.sh >/dev/null
qorimage=$PWD/build/tools/qorimage/qorimage
checksum_bench=$PWD/build/bench/image_checksum_bench
out=bench/out/image
mkdir -p "$out"
cd "$out"

# ---------------------------------------------------------------- inputs
base=0x08000000
if [[ ! -f dense.bin ]]; then
  echo "generating inputs in $out ..." >&2
  python3 -c "import random,sys; random.seed(1); sys.stdout.buffer.write(random.randbytes(16 << 20))" > dense.bin
  srec_cat dense.bin -binary -offset $base -o dense.s37 -motorola -obs=32 -line-termination crlf
  srec_cat dense.bin -binary -offset $base -o dense.hex -intel -obs=32 -line-termination crlf
  # 64 blocks of 64 KiB, one at the start of every MiB of 64 MiB
  args=()
  for i in $(seq 0 63); do
    args+=(dense.bin -binary -crop $((i * 65536)) $(((i + 1) * 65536)) -offset $((base + i * 0x100000 - i * 65536)))
  done
  srec_cat "${args[@]}" -o sparse.s37 -motorola -obs=32 -line-termination crlf
  # 100,000 records of 16 bytes, each 16 bytes after the previous one ends
  python3 - <<'PY'
import random
random.seed(2)
lines = []
for i in range(100000):
    address = 0x08000000 + 32 * i
    data = random.randbytes(16)
    body = bytes([len(data) + 5]) + address.to_bytes(4, "big") + data
    lines.append("S3" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF) + "\r\n")
open("blocks.s37", "w", newline="").write("".join(lines) + "S70500000000FA\r\n")
random.shuffle(lines)
open("blocks-shuffled.s37", "w", newline="").write("".join(lines) + "S70500000000FA\r\n")
PY
fi
sparse_first=$base
sparse_end=$((base + 63 * 0x100000 + 65536))

# ---------------------------------------------------------------- measuring
rows=()
# measure CASE TOOL TEXTFILE OUTFILE COMMAND... : fastest of $rounds runs
measure() {
  local case=$1 tool=$2 text=$3 output=$4
  shift 4
  local best="" line wall user sys rss start end
  for ((r = 0; r < rounds; r++)); do
    rm -f "$output"
    # Wall time to the nanosecond around the run (GNU time's own counts in
    # 10 ms steps, too coarse for runs of a few tens of milliseconds).
    start=$(date +%s%N)
    if ! timeout 600 /usr/bin/time -f "%U %S %M" -o time.txt "$@" >/dev/null 2>cmd.err; then
      rows+=("$case|$tool|failed: $(tail -1 cmd.err)")
      return
    fi
    end=$(date +%s%N)
    line="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(tail -1 time.txt)"
    if [[ -z "$best" ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  read -r wall user sys rss <<<"$best"
  local bytes
  bytes=$(stat -c %s "$text")
  rows+=("$case|$tool|$wall|$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')|$(awk -v b="$bytes" -v w="$wall" 'BEGIN { printf "%.0f", (w > 0 ? b / w / 1e6 : 0) }')|$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')")
}

same() {  # same FILE... : all files hold the same bytes
  local first=$1
  shift
  for f in "$@"; do cmp -s "$first" "$f" || echo "MISMATCH: $first and $f differ" >&2; done
}

measure "16 MiB S-records -> bin" qorimage dense.s37 q.bin "$qorimage" convert dense.s37 q.bin --to bin
measure "16 MiB S-records -> bin" srec_cat dense.s37 s.bin srec_cat dense.s37 -motorola -offset -$base -o s.bin -binary
measure "16 MiB S-records -> bin" objcopy dense.s37 o.bin objcopy -I srec -O binary dense.s37 o.bin
same dense.bin q.bin s.bin o.bin

measure "16 MiB Intel hex -> bin" qorimage dense.hex q.bin "$qorimage" convert dense.hex q.bin --to bin
measure "16 MiB Intel hex -> bin" srec_cat dense.hex s.bin srec_cat dense.hex -intel -offset -$base -o s.bin -binary
measure "16 MiB Intel hex -> bin" objcopy dense.hex o.bin objcopy -I ihex -O binary dense.hex o.bin
same dense.bin q.bin s.bin o.bin

measure "16 MiB bin -> S-records" qorimage q.s37 q.s37 "$qorimage" convert dense.bin q.s37 --to srec --address $base
measure "16 MiB bin -> S-records" srec_cat s.s37 s.s37 srec_cat dense.bin -binary -offset $base -o s.s37 -motorola -obs=32 -line-termination crlf
measure "16 MiB bin -> S-records" objcopy o.s37 o.s37 objcopy -I binary -O srec --change-addresses $base --srec-len 32 dense.bin o.s37

measure "16 MiB bin -> Intel hex" qorimage q.hex q.hex "$qorimage" convert dense.bin q.hex --to hex --address $base
measure "16 MiB bin -> Intel hex" srec_cat s.hex s.hex srec_cat dense.bin -binary -offset $base -o s.hex -intel -obs=32 -line-termination crlf
measure "16 MiB bin -> Intel hex" objcopy o.hex o.hex objcopy -I binary -O ihex --change-addresses $base dense.bin o.hex

measure "sparse S-records -> bin" qorimage sparse.s37 q.bin "$qorimage" convert sparse.s37 q.bin --to bin
measure "sparse S-records -> bin" srec_cat sparse.s37 s.bin srec_cat sparse.s37 -motorola -fill 0xFF $sparse_first $sparse_end -offset -$base -o s.bin -binary
measure "sparse S-records -> bin" objcopy sparse.s37 o.bin objcopy -I srec -O binary --gap-fill 0xFF sparse.s37 o.bin
same q.bin s.bin o.bin

measure "sparse S-records -> Intel hex" qorimage sparse.s37 q.hex "$qorimage" convert sparse.s37 q.hex --to hex
measure "sparse S-records -> Intel hex" srec_cat sparse.s37 s.hex srec_cat sparse.s37 -motorola -o s.hex -intel -obs=32 -line-termination crlf
measure "sparse S-records -> Intel hex" objcopy sparse.s37 o.hex objcopy -I srec -O ihex sparse.s37 o.hex

measure "100k blocks, in order -> S-records" qorimage blocks.s37 q.s37 "$qorimage" convert blocks.s37 q.s37 --to srec
measure "100k blocks, in order -> S-records" srec_cat blocks.s37 s.s37 srec_cat blocks.s37 -motorola -o s.s37 -motorola -obs=32 -line-termination crlf
measure "100k blocks, in order -> S-records" objcopy blocks.s37 o.s37 objcopy -I srec -O srec --srec-len 32 blocks.s37 o.s37

measure "100k blocks, shuffled -> S-records" qorimage blocks-shuffled.s37 q.s37 "$qorimage" convert blocks-shuffled.s37 q.s37 --to srec
measure "100k blocks, shuffled -> S-records" srec_cat blocks-shuffled.s37 s.s37 srec_cat blocks-shuffled.s37 -motorola -o s.s37 -motorola -obs=32 -line-termination crlf
measure "100k blocks, shuffled -> S-records" objcopy blocks-shuffled.s37 o.s37 objcopy -I srec -O srec --srec-len 32 blocks-shuffled.s37 o.s37

# ---------------------------------------------------------------- report
echo
echo "Image files, fastest of $rounds runs each ($(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-36s %-9s %8s %8s %8s %9s %9s %9s\n' case tool "wall s" "cpu s" "MB/s" "peak MiB" "x wall" "x cpu"
declare -A qwall qcpu
for row in "${rows[@]}"; do
  IFS='|' read -r case tool wall cpu mbs rss <<<"$row"
  [[ "$tool" == qorimage ]] && { qwall[$case]=$wall; qcpu[$case]=$cpu; }
done
for row in "${rows[@]}"; do
  IFS='|' read -r case tool wall cpu mbs rss <<<"$row"
  if [[ "$wall" == failed* ]]; then
    printf '%-36s %-9s %s\n' "$case" "$tool" "$wall"
    continue
  fi
  xw=$(awk -v a="$wall" -v q="${qwall[$case]:-0}" 'BEGIN { if (q > 0) printf "%.1f", a / q; else printf "-" }')
  xc=$(awk -v a="$cpu" -v q="${qcpu[$case]:-0}" 'BEGIN { if (q > 0) printf "%.1f", a / q; else printf "-" }')
  printf '%-36s %-9s %8s %8s %8s %9s %9s %9s\n' "$case" "$tool" "$wall" "$cpu" "$mbs" "$rss" "$xw" "$xc"
done
echo "(x wall, x cpu: the tool's time divided by qorimage's; wall to the millisecond, CPU in GNU time's 10 ms steps)"
echo
echo "Image checksum (CRC-16 over first address up to the last mapped byte):"
"$checksum_bench" 64
