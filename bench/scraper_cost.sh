#!/bin/sh
# Repeatable cost of the scrape: instruction counts under callgrind for the
# bare libxml2 parse and the scrape of the generated 1 MB and 2 MB pages, how
# each part grows with the page, and the two ratios against their goals.
# Wall-clock figures on a shared machine swing too much to judge these by.
# Usage: bench/scraper_cost.sh [BUILD_DIR] [ITERATIONS]   (about 90 seconds)
set -eu
build=${1:-build-perf}
iterations=${2:-3}
bin=$build/bench/scraper_cost
[ -x "$bin" ] || bin=$build/scraper_cost
[ -x "$bin" ] || { echo "no scraper_cost binary under $build" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions per iteration of one mode and page size.
cost() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=scraper_cost_measured \
    --callgrind-out-file="$out/$1-$2" "$bin" "$1" "$2" "$iterations" >/dev/null 2>"$out/log"
  awk -v n="$iterations" '/^summary:/ { printf "%d\n", $2 / n }' "$out/$1-$2"
}

bare1=$(cost bare 1)
parse1=$(cost parse 1)
steps1=$(cost steps 1)
scrape1=$(cost scrape 1)
bare2=$(cost bare 2)
parse2=$(cost parse 2)
steps2=$(cost steps 2)
scrape2=$(cost scrape 2)

awk -v b1="$bare1" -v p1="$parse1" -v t1="$steps1" -v s1="$scrape1" \
    -v b2="$bare2" -v p2="$parse2" -v t2="$steps2" -v s2="$scrape2" 'BEGIN {
  printf "instructions per iteration      1 MB          2 MB     2 MB / 1 MB\n"
  printf "  bare parse          %12d  %12d  %6.2fx\n", b1, b2, b2 / b1
  printf "  parse_text          %12d  %12d  %6.2fx\n", p1, p2, p2 / p1
  printf "  scrapers after it   %12d  %12d  %6.2fx\n", t1, t2, t2 / t1
  printf "  whole scrape        %12d  %12d  %6.2fx\n", s1, s2, s2 / s1
  r1 = s1 / b1; r2 = s2 / s1
  printf "scrape / bare parse (1 MB): %.2fx  goal <= 2.5x  %s\n", r1, r1 <= 2.5 ? "holds" : "FAILS"
  printf "scrape 2 MB / 1 MB:         %.2fx  goal <= 2.2x  %s\n", r2, r2 <= 2.2 ? "holds" : "FAILS"
  exit (r1 <= 2.5 && r2 <= 2.2) ? 0 : 1
}'
