#!/usr/bin/env bash
# The crawl against the fastest crawler we know, side by side in one run:
# Debian's Python and Qt manuals served by nginx on loopback (bench/site/
# docsite.sh), crawled by wget2 (links only, no DOM) and by `siteaudit crawl`
# with every option on, interleaved, best of N. Everything runs in a network
# namespace of its own, so nothing can leave the machine.
#   bench/crawl_compare.sh [BUILD_DIR] [RUNS]
# Needs: nginx wget2 python3.11-doc qtbase5-doc-html (bench only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}
threads=${THREADS:-8}
work=$(mktemp -d /tmp/crawl-bench.XXXXXX)
chmod 755 "$work"  # nginx's workers run as nobody
port=8089
exec unshare -n bash -s "$build" "$runs" "$threads" "$work" "$port" "$PWD" <<'INNER'
set -uo pipefail
build=$1 runs=$2 threads=$3 work=$4 port=$5 src=$6
ip link set lo up
source "$src/bench/site/docsite.sh"
docsite_root "$work"
docsite_start "$work" "$port" || exit 1
trap 'docsite_stop "$work"' EXIT
cat >"$work/settings.json" <<JSON
{"RESOLVE": ["docs.test:$port:127.0.0.1", "www.docs.test:$port:127.0.0.1"], "RESOLVE_ONLY": true}
JSON
measure() {  # name, command...: seconds and peak RSS (KB) on one line
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo "$name $(tail -1 "$work/time")"  # after any "exited with status" line
}
for i in $(seq "$runs"); do
  measure wget2 wget2 --spider -r -l 0 --robots=off --max-threads="$threads" -q \
    "http://127.0.0.1:$port/"
  measure siteaudit "$build/host/siteaudit" crawl --config "$work/settings.json" \
    --threads "$threads" --options all --quiet "http://docs.test:$port/"
done | tee "$work/runs"
pages=$(grep -c '"status":"completed"' "$work/siteaudit.out" || true)
all=$(wc -l <"$work/siteaudit.out")
wget_pages=$(wget2 --spider -r -l 0 --robots=off --max-threads="$threads" -o "$work/wget.log" \
  "http://127.0.0.1:$port/"; grep "Downloading" "$work/wget.log" | sort -u | wc -l)
best() { awk -v n="$1" '$1 == n { if (!b || $2 < b) { b = $2; m = $3 } } END { print b, m }' "$work/runs"; }
read -r wt wm <<<"$(best wget2)"
read -r st sm <<<"$(best siteaudit)"
echo "pages: siteaudit reported $all lines, $pages completed; wget2 fetched $wget_pages HTML pages"
awk -v wt="$wt" -v st="$st" -v wm="$wm" -v sm="$sm" -v p="$all" -v wp="$wget_pages" -v t="$threads" 'BEGIN {
  printf "wget2:     %.2f s, %.0f pages/s, %.0f pages/s per thread, peak RSS %.1f MB\n", wt, wp / wt, wp / wt / t, wm / 1024
  printf "siteaudit: %.2f s, %.0f pages/s, %.0f pages/s per thread, peak RSS %.1f MB\n", st, p / st, p / st / t, sm / 1024
  printf "siteaudit / wget2 rate: %.2f\n", (p / st) / (wp / wt)
}'
INNER
