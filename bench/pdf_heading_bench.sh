#!/usr/bin/env bash
# `batch --pdf` on a page whose one heading holds many lines (every line of
# a list item is a line of the PDF), served by nginx on loopback inside a
# network namespace of its own (nothing leaves the machine): the time and
# peak memory of the run for pages of 0.5, 2 and 8 MB. The PDF sets the
# start of a very long value and says how much it left out, so neither
# grows with the heading.
#   bench/pdf_heading_bench.sh [BUILD_DIR [MB...]]
# Needs: nginx (bench only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
sizes=${*:-0.5 2 8}
work=$(mktemp -d /tmp/pdf-bench.XXXXXX)
chmod 755 "$work"  # nginx's workers run as nobody
exec unshare -n bash -s "$build" "$work" 8092 "$PWD" "$sizes" <<'INNER'
set -uo pipefail
build=$1 work=$2 port=$3 src=$4 sizes=$5
source "$src/bench/site/docsite.sh"
ip link set lo up
mkdir -p "$work/root"
for mb in $sizes; do
  lines=$(echo "$mb * 1048576 / 2" | bc)
  {
    printf '<html><head><title>Many lines</title></head><body><h1>'
    yes x | head -n "$lines"
    printf '</h1></body></html>'
  } >"$work/root/heading-$mb.html"
done
docsite_start "$work" "$port" || exit 1
trap "docsite_stop '$work'" EXIT
cat >"$work/settings.json" <<JSON
{"RESOLVE": ["pdf.test:$port:127.0.0.1", "www.pdf.test:$port:127.0.0.1"], "RESOLVE_ONLY": true}
JSON
for mb in $sizes; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/host/siteaudit" batch --quiet --pdf \
    --config "$work/settings.json" --out-dir "$work/r-$mb" "http://pdf.test:$port/heading-$mb.html" \
    >"$work/out-$mb"
  read -r secs kb <"$work/time"
  printf "heading of %s MB: %s, %.1f s, peak %.0f MB\n" "$mb" "$(cut -f1 "$work/out-$mb")" \
    "$secs" "$(echo "$kb / 1024" | bc -l)"
done
INNER
