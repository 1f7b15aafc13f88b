#!/usr/bin/env bash
# The batch's cost in the length of its list: entries that fail at once,
# each sent to a proxy on a loopback port that refuses (127.0.0.1:1; no
# name is looked up), so no fetch cost hides the bookkeeping. The entries
# are short ("t/N") so that a million fit in the 16 MiB bound. All inside a
# network namespace of its own. Prints, per list: the run's wall time, its
# CPU time and its peak memory against the list file's size, for 100,000
# and 1,000,000 entries; then the peak of a 16 MiB list of 8 million
# one-character entries within its first 30 s (interrupted there), to hold
# against ten times the file above the program's base (the peak of a
# one-entry run).
#   bench/batch_lists.sh [BUILD_DIR [SIZES...]]   (sizes: 100000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
work=$(mktemp -d /tmp/batch-lists.XXXXXX)
[ $# -gt 0 ] || set -- 100000 1000000
exec unshare -n bash -s "$build" "$work" "$@" <<'INNER'
set -uo pipefail
build=$1 work=$2
shift 2
bin=$build/host/siteaudit
ip link set lo up
echo '{}' >"$work/settings.json"
echo "127.0.0.1:1" >"$work/proxies.txt"

# Runs siteaudit batch on the list $2 with the options after it, sent
# SIGINT after $1 s (0: never); sets wall, cpu (user + system, s) and peak
# (the child's maximum resident set, kB).
run() {
  local limit=$1 list=$2
  shift 2
  read -r wall cpu peak < <(python3 - "$limit" "$work/run.out" "$bin" batch \
    --config "$work/settings.json" --quiet --out-dir "$work/out" --json \
    --proxies "$work/proxies.txt" "$@" --urls "$list" <<'PY'
import resource, signal, subprocess, sys, time
limit, out, command = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
start = time.monotonic()
with open(out, "w") as sink:
    p = subprocess.Popen(command, stdout=sink, stderr=subprocess.DEVNULL)
    try:
        p.wait(timeout=limit if limit > 0 else None)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGINT)
        p.wait()
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{time.monotonic() - start:.2f} {r.ru_utime + r.ru_stime:.2f} {r.ru_maxrss}")
PY
  )
}
mb() { echo "$1 / 1024" | bc -l; }

echo "t/0" >"$work/one.txt"
run 0 "$work/one.txt"
base=$peak
printf "base (one entry): peak %.1f MB\n" "$(mb "$base")"

for n in "$@"; do
  seq 0 $((n - 1)) | sed 's|^|t/|' >"$work/list.txt"
  bytes=$(stat -c %s "$work/list.txt")
  run 0 "$work/list.txt"
  printf "%d entries (%.1f MB list): %.1f s, CPU %.1f s (%.1f us per entry), peak %.1f MB" \
    "$n" "$(echo "$bytes / 1048576" | bc -l)" "$wall" "$cpu" "$(echo "1000000 * $cpu / $n" | bc -l)" \
    "$(mb "$peak")"
  printf " (%.1f times the list above the base), %d lines\n" \
    "$(echo "($peak - $base) * 1024 / $bytes" | bc -l)" "$(wc -l <"$work/run.out")"
done

# 8 million one-character entries ("a" to "z").
awk 'BEGIN { for (i = 0; i < 8388608; ++i) printf "%c\n", 97 + i % 26 }' >"$work/short.txt"
bytes=$(stat -c %s "$work/short.txt")
run 30 "$work/short.txt"
printf "8388608 one-character entries (%.1f MB list), interrupted after 30 s: peak %.1f MB" \
  "$(echo "$bytes / 1048576" | bc -l)" "$(mb "$peak")"
printf " (%.1f times the list above the base), %d lines\n" \
  "$(echo "($peak - $base) * 1024 / $bytes" | bc -l)" "$(wc -l <"$work/run.out")"
rm -rf "$work"
INNER
