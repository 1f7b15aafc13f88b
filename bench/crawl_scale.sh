#!/usr/bin/env bash
# How the crawl grows with the site: generated sites of 1,000, 10,000 and
# 100,000 pages (bench/site/gensite.sh) served by nginx on loopback in a
# network namespace of their own, each crawled with `--options none`, best
# of RUNS. Goals: resident memory at most 1 KB per discovered address above
# the 1,000-page crawl, and pages per second at 100,000 within 20% of those
# at 10,000.
#   bench/crawl_scale.sh [BUILD_DIR] [RUNS] [SIZES...]
# The sites are written once under $CRAWL_SCALE_DIR (default
# /tmp/crawl-scale), about 4 KB of disk per page.
# Needs: nginx curl (bench only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}
shift $(($# > 2 ? 2 : $#))
sizes=("${@:-1000 10000 100000}")
read -r -a sizes <<<"${sizes[*]}"
threads=${THREADS:-8}
sites=${CRAWL_SCALE_DIR:-/tmp/crawl-scale}
port=8090
mkdir -p "$sites"
chmod 755 "$sites"  # nginx's workers run as nobody
for n in "${sizes[@]}"; do
  if [ ! -e "$sites/$n/done" ]; then
    echo "writing a site of $n pages under $sites/$n" >&2
    PORT=$port bash bench/site/gensite.sh "$sites/$n" "$n"
    touch "$sites/$n/done"
  fi
done
exec unshare -n bash -s "$build" "$runs" "$threads" "$sites" "$port" "$PWD" "${sizes[@]}" <<'INNER'
set -uo pipefail
build=$1 runs=$2 threads=$3 sites=$4 port=$5 src=$6
shift 6
ip link set lo up
source "$src/bench/site/docsite.sh"
cat >"$sites/settings.json" <<JSON
{"RESOLVE": ["gen.test:$port:127.0.0.1", "www.gen.test:$port:127.0.0.1"], "RESOLVE_ONLY": true}
JSON
: >"$sites/runs"
for n in "$@"; do
  docsite_start "$sites/$n" "$port" || exit 1
  for i in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$sites/time" "$build/host/siteaudit" crawl \
      --config "$sites/settings.json" --threads "$threads" --options none --quiet \
      "http://gen.test:$port/index.html" >"$sites/out" 2>"$sites/err"
    echo "$n $(tail -1 "$sites/time") $(wc -l <"$sites/out") \
      $(grep -c '"status":"completed"' "$sites/out")" | tee -a "$sites/runs"
  done
  docsite_stop "$sites/$n"
done
# size: best seconds, its peak RSS (KB), addresses reported, completed
awk '{ if (!($1 in b) || $2 < b[$1]) { b[$1] = $2; m[$1] = $3; a[$1] = $4; c[$1] = $5 } }
END {
  for (n in b) printf "%7d pages: %6.2f s, %6.0f pages/s, %5d pages/s per thread, peak RSS %6.1f MB, %d addresses, %d completed\n", n, b[n], a[n] / b[n], a[n] / b[n] / t, m[n] / 1024, a[n], c[n] | "sort -n"
  close("sort -n")
  if ((1000 in b) && (100000 in b))
    printf "memory above the 1,000-page crawl: %.2f KB per address (goal: at most 1)\n", (m[100000] - m[1000]) / a[100000]
  if ((10000 in b) && (100000 in b))
    printf "pages/s at 100,000 over those at 10,000: %.2f (goal: at least 0.80)\n", (a[100000] / b[100000]) / (a[10000] / b[10000])
}' t="$threads" "$sites/runs"
INNER
