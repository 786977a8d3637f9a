#!/usr/bin/env bash
# Times petconv converting a large PETSCII text file against cat copying the same file
# (the machine's plain I/O speed), best of three runs each, and prints the ratio.
#   petconv_vs_cat.sh [PATH-TO-PETCONV]      (default: build/petconv beside the sources)
#   PETCONV_BENCH_MB=200                     size of the input in MiB
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
petconv=${1:-${PETCONV:-$here/../../build/petconv}}
size_mb=${PETCONV_BENCH_MB:-200}
runs=3

if [ ! -x "$petconv" ]; then
  echo "petconv_vs_cat: $petconv: no such program (build it first or pass its path)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/petconv_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A page of PETSCII text: words in both letter ranges, shifted spaces, CR line ends, lines
# short and long enough to wrap at the blank after column 70 and at the hard length 80.
make_page() {
  local words=('\xC8ELLO' 'WORLD' '\xD0\xC5\xD4\xD3\xC3\xC9\xC9' 'TEXT' '\xC3OMMODORE'
               'DISK' 'DRIVE' '\xCCOAD' 'SAVE' 'FILE' '1541' 'READY.')
  local line i w
  for ((line = 0; line < 64; ++line)); do
    for ((i = 0; i < (line % 17) + 1; ++i)); do
      w=${words[$(((line * 7 + i) % ${#words[@]}))]}
      if ((i % 5 == 4)); then printf "$w"'\xA0'; else printf "$w "; fi
    done
    if ((line % 9 == 8)); then
      for ((i = 0; i < 12; ++i)); do printf 'NOSPACESATALL'; done  # forces the hard line end
    fi
    printf '\r'
  done
}

echo "Building a ${size_mb} MiB PETSCII file in $work ..."
make_page > "$work/page"
cp "$work/page" "$work/input"
target=$((size_mb * 1024 * 1024))
while [ "$(stat -c %s "$work/input")" -lt "$target" ]; do
  cat "$work/input" "$work/input" > "$work/double"
  mv "$work/double" "$work/input"
done
truncate -s "$target" "$work/input"

now_ns() { date +%s%N; }

# best_of COMMAND...: the shortest of $runs wall-clock times in nanoseconds.
best_of() {
  local best=0 start end t r
  for ((r = 0; r < runs; ++r)); do
    rm -f "$work/output"
    sync
    start=$(now_ns)
    "$@"
    end=$(now_ns)
    t=$((end - start))
    if ((best == 0 || t < best)); then best=$t; fi
  done
  echo "$best"
}

run_cat() { cat "$work/input" > "$work/output"; }
run_petconv() { "$petconv" "$work/input" "$work/output" > /dev/null; }

cat_ns=$(best_of run_cat)
petconv_ns=$(best_of run_petconv)
out_bytes=$(stat -c %s "$work/output")
rss_kb=unknown
if [ -x /usr/bin/time ]; then
  rm -f "$work/output"
  rss_kb=$( { /usr/bin/time -f '%M' "$petconv" "$work/input" "$work/output" > /dev/null; } 2>&1 | tail -1)
fi

awk -v c="$cat_ns" -v p="$petconv_ns" -v mb="$size_mb" -v out="$out_bytes" -v rss="$rss_kb" 'BEGIN {
  printf "input           %d MiB (output %.1f MiB)\n", mb, out / 1048576
  printf "cat             %8.3f s  %8.1f MiB/s\n", c / 1e9, mb / (c / 1e9)
  printf "petconv         %8.3f s  %8.1f MiB/s\n", p / 1e9, mb / (p / 1e9)
  printf "petconv max RSS  %s KiB\n", rss
  printf "ratio petconv/cat  %.2f  (target: at most 3)\n", p / c
}'
