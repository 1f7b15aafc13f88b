#!/usr/bin/env bash
# The crawl against the fastest crawler we know, side by side in one run:
# Debian's Python and Qt manuals served by nginx on loopback (bench/site/
# docsite.sh), crawled by wget2 (links only, no DOM) and by `siteaudit crawl`
# with every option on, interleaved, best of N. Everything runs in a network
# namespace of its own, so nothing can leave the machine.
#   bench/crawl_compare.sh [BUILD_DIR] [RUNS]
# Prints both rates (pages per second, per thread, per CPU second), peak
# RSS, libxml2's one-thread parse rate of the same pages (BUILD_DIR/bench/
# parse_rate, when built) and checks that siteaudit reported every HTML page
# wget2 fetched with status 200 (fragments removed): exit status 1 if not.
# BASE=OTHER_BUILD_DIR adds that build's crawl to each round, interleaved, to
# measure a change before and after in one run.
# Needs: nginx wget2 curl python3.11-doc qtbase5-doc-html (bench only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}
threads=${THREADS:-8}
work=$(mktemp -d /tmp/crawl-bench.XXXXXX)
chmod 755 "$work"  # nginx's workers run as nobody
port=8089
base=${BASE:+$(realpath "$BASE")}
exec unshare -n bash -s "$build" "$runs" "$threads" "$work" "$port" "$PWD" "$base" <<'INNER'
set -uo pipefail
build=$1 runs=$2 threads=$3 work=$4 port=$5 src=$6 base=$7
source "$src/bench/site/docsite.sh"
docsite_up "$work" "$port"
measure() {  # name, command...: seconds, peak RSS (KB) and CPU seconds on one line
  local name=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo "$name $(tail -1 "$work/time")"  # after any "exited with status" line
}
for i in $(seq "$runs"); do
  measure wget2 wget2 --spider -r -l 0 --robots=off --max-threads="$threads" -q \
    "http://127.0.0.1:$port/"
  measure siteaudit "$build/host/siteaudit" crawl --config "$work/settings.json" \
    --threads "$threads" --options all --quiet "http://docs.test:$port/"
  if [ -n "$base" ]; then
    measure base "$base/host/siteaudit" crawl --config "$work/settings.json" \
      --threads "$threads" --options all --quiet "http://docs.test:$port/"
  fi
done | tee "$work/runs"

# What wget2 fetched (GET, method 1) with status 200, as nginx types it; the
# HTML pages among them are what siteaudit must have reported.
wget2 --spider -r -l 0 --robots=off --max-threads="$threads" -q \
  --stats-site="csv:$work/wget.csv" "http://127.0.0.1:$port/"
awk -F, 'NR > 1 && $6 == 1 && $4 == 200 { sub(/#.*/, "", $3); print $3 }' "$work/wget.csv" |
  sort -u >"$work/wget.fetched"
sed 's/.*/url = "&"/' "$work/wget.fetched" >"$work/curl.conf"
curl -s -I -K "$work/curl.conf" -o /dev/null -w '%{content_type} %{url_effective}\n' |
  awk '$1 ~ /^text\/html/ { print $2 }' |
  sed "s#^http://127.0.0.1:$port/#http://docs.test:$port/#" | sort -u >"$work/wget.html"
grep '"status":"completed","record":{"Status code":200,' "$work/siteaudit.out" |
  sed 's/^{"url":"\([^"]*\)".*/\1/' | sort -u >"$work/siteaudit.pages"
comm -23 "$work/wget.html" "$work/siteaudit.pages" >"$work/missing"
html=$(wc -l <"$work/wget.html")
all=$(wc -l <"$work/siteaudit.out")
ok=$(wc -l <"$work/siteaudit.pages")
missing=$(wc -l <"$work/missing")
echo "pages: wget2 fetched $html HTML pages with 200; siteaudit reported $all addresses," \
  "$ok completed with 200; HTML pages wget2 fetched that siteaudit did not report: $missing"
head -5 "$work/missing"

best() { awk -v n="$1" '$1 == n { if (!b || $2 < b) { b = $2; m = $3; c = $4 + $5 } } END { print b, m, c }' "$work/runs"; }
read -r wt wm wc <<<"$(best wget2)"
read -r st sm sc <<<"$(best siteaudit)"
awk -v wt="$wt" -v st="$st" -v wm="$wm" -v sm="$sm" -v wc="$wc" -v sc="$sc" -v p="$all" \
  -v wp="$html" -v t="$threads" 'BEGIN {
  printf "wget2:     %.2f s, %.0f pages/s, %.0f pages/s per thread, %.0f pages per CPU second, peak RSS %.1f MB\n", wt, wp / wt, wp / wt / t, wp / wc, wm / 1024
  printf "siteaudit: %.2f s, %.0f pages/s, %.0f pages/s per thread, %.0f pages per CPU second, peak RSS %.1f MB\n", st, p / st, p / st / t, p / sc, sm / 1024
  printf "siteaudit / wget2 rate: %.2f\n", (p / st) / (wp / wt)
}'
if [ -n "$base" ]; then
  read -r bt bm bc <<<"$(best base)"
  ball=$(wc -l <"$work/base.out")
  awk -v bt="$bt" -v bm="$bm" -v bc="$bc" -v p="$ball" -v wp="$html" -v wt="$wt" -v t="$threads" 'BEGIN {
    printf "base:      %.2f s, %.0f pages/s, %.0f pages/s per thread, %.0f pages per CPU second, peak RSS %.1f MB, %.2f of wget2\n", bt, p / bt, p / bt / t, p / bc, bm / 1024, (p / bt) / (wp / wt)
  }'
fi
if [ -x "$build/bench/parse_rate" ]; then
  echo -n "htmlReadMemory alone, one thread: "
  "$build/bench/parse_rate" --bare "$work/root/python/" "$work/root/qt/"
  echo -n "the scraper's parse, one thread:  "
  "$build/bench/parse_rate" "$work/root/python/" "$work/root/qt/"
  echo -n "as the crawl parses (its elements, in a tree arena), one thread: "
  "$build/bench/parse_rate" --arena "$work/root/python/" "$work/root/qt/" | tr '\n' ' '
  echo
  echo -n "htmlReadMemory alone, $threads threads: "
  "$build/bench/parse_rate" --bare --threads "$threads" "$work/root/python/" "$work/root/qt/"
fi
echo "outputs in $work"
[ "$missing" -eq 0 ]
INNER
