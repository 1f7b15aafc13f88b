#!/usr/bin/env bash
# The batch audit on a real documentation site: Debian's Python manual served
# by nginx on loopback (bench/site/docsite.sh), outside services off, no
# pause, all inside a network namespace of its own (nothing leaves the
# machine). Prints:
#  - the time per address of `siteaudit batch` over 200 addresses against
#    `siteaudit page --report` on the same 200, one process each (the batch
#    pays no process start);
#  - peak and resident memory after 100 and after 1,000 addresses of one
#    batch run (nothing may grow per address: the peak within 10%);
#  - the time per PDF (`--pdf` against the same batch without it), and the
#    peak memory of that run after 150 and after 200 addresses (one report
#    deep: past the largest report, genindex-all at 128, it may not grow).
#   bench/batch_bench.sh [BUILD_DIR]
# Needs: nginx python3.11-doc qtbase5-doc-html (bench only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/batch-bench.XXXXXX)
chmod 755 "$work"  # nginx's workers run as nobody
exec unshare -n bash -s "$build" "$work" 8091 "$PWD" <<'INNER'
set -uo pipefail
build=$1 work=$2 port=$3 src=$4
bin=$build/host/siteaudit
source "$src/bench/site/docsite.sh"
docsite_up "$work" "$port"
# Every HTML page of the two manuals, Python first, as addresses.
(cd "$work/root" && find -L python qt -name '*.html' | sort) |
  sed "s|^|http://docs.test:$port/|" >"$work/all.txt"
head -200 "$work/all.txt" >"$work/200.txt"
head -1000 "$work/all.txt" >"$work/1000.txt"
now() { date +%s.%N; }

start=$(now)
"$bin" batch --config "$work/settings.json" --quiet --out-dir "$work/r200" \
  --urls "$work/200.txt" >"$work/200.out"
batch=$(echo "$(now) - $start" | bc)
completed=$(grep -c '^completed' "$work/200.out" || true)

start=$(now)
while read -r url; do
  "$bin" page --config "$work/settings.json" --report "$work/page.html" "$url" >/dev/null
done <"$work/200.txt"
page=$(echo "$(now) - $start" | bc)

# Peak and resident memory of one batch run (kB), sampled from /proc while
# it runs: $at1 once its output holds N lines, $at2 the last sample before
# it ended, each "PEAK RESIDENT". The output goes to a file, which the run
# writes line by line: a pipe would let the run get ahead of the count.
hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
watch_run() {
  local n=$1 lines sample
  shift
  at1="" at2=""
  "$bin" batch --config "$work/settings.json" --quiet "$@" >"$work/watched.out" &
  local pid=$!
  while sample="$(hwm "$pid") $(rss "$pid")" && [ "$sample" != " " ]; do
    lines=$(wc -l <"$work/watched.out")
    [ -z "$at1" ] && [ "$lines" -ge "$n" ] && at1=$sample
    at2=$sample
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

start=$(now)
watch_run 150 --pdf --out-dir "$work/p200" --urls "$work/200.txt"
pdf=$(echo "$(now) - $start" | bc)
pdfs=$(ls "$work/p200"/*.pdf 2>/dev/null | wc -l)
read -r p1 _ <<<"${at1:-0 0}"
read -r p2 _ <<<"${at2:-0 0}"

watch_run 100 --out-dir "$work/r1000" --urls "$work/1000.txt"
read -r h1 r1 <<<"${at1:-0 0}"
read -r h2 r2 <<<"${at2:-0 0}"

awk -v b="$batch" -v p="$page" -v c="$completed" -v f="$pdf" -v n="$pdfs" \
    -v r1="$r1" -v r2="$r2" -v h1="$h1" -v h2="$h2" -v p1="$p1" -v p2="$p2" 'BEGIN {
  printf "batch of 200: %.2f s, %.1f ms per address (%d completed)\n", b, 1000 * b / 200, c
  printf "siteaudit page --report, 200 runs: %.2f s, %.1f ms per address\n", p, 1000 * p / 200
  printf "batch per address / page per address: %.2f\n", b / p
  printf "with --pdf: %.2f s, %d PDFs, %.1f ms per PDF\n", f, n, 1000 * (f - b) / (n ? n : 1)
  printf "with --pdf, peak memory after 150 addresses %.1f MB, after 200 %.1f MB (%+.1f%%)\n", \
    p1 / 1024, p2 / 1024, p1 ? 100 * (p2 - p1) / p1 : 0
  printf "peak memory after 100 addresses %.1f MB, after 1,000 %.1f MB (%+.1f%%)\n", \
    h1 / 1024, h2 / 1024, h1 ? 100 * (h2 - h1) / h1 : 0
  printf "resident memory after 100 addresses %.1f MB, after 1,000 %.1f MB (%+.1f%%)\n", \
    r1 / 1024, r2 / 1024, r1 ? 100 * (r2 - r1) / r1 : 0
}'
INNER
