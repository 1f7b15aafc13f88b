#!/usr/bin/env bash
# What a list costs when the run is interrupted early: a million entries
# ("t/N", each sent to a proxy on a loopback port that refuses, 127.0.0.1:1,
# so no name is looked up and nothing waits), SIGINT once the first line is
# out, so that nearly every entry is read and then printed "skipped"; then a
# million entries the address rule refuses ("ftp://t/N"). All inside a
# network namespace of its own. Prints, for each list in the text and the
# JSON Lines form: the run's wall and CPU time (user and system, the whole
# run: the list read, the entries audited before the interrupt and the lines
# of those skipped), the lines and how many are "skipped", and the exit
# status (130). The goal: at most 3 CPU seconds for a million entries.
# KEEP_OUTPUT=DIR keeps the two outputs of the first list there as text.out
# and json.out, to compare the skipped lines of two builds.
#   bench/batch_skip.sh [BUILD_DIR [ENTRIES]]   (entries: 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
entries=${2:-1000000}
work=$(mktemp -d /tmp/batch-skip.XXXXXX)
exec unshare -n bash -s "$build" "$work" "$entries" <<'INNER'
set -uo pipefail
build=$1 work=$2 entries=$3
bin=$build/host/siteaudit
ip link set lo up
echo '{}' >"$work/settings.json"
echo "127.0.0.1:1" >"$work/proxies.txt"
seq 0 $((entries - 1)) | sed 's|^|t/|' >"$work/addresses.txt"
seq 0 $((entries - 1)) | sed 's|^|ftp://t/|' >"$work/refused.txt"

# Runs siteaudit batch with the options given, sends SIGINT once its
# standard output holds a line; prints wall, CPU (user + system, s) and the
# exit status.
run() {
  python3 - "$work/run.out" "$bin" batch --config "$work/settings.json" --quiet \
    --out-dir "$work/out" --proxies "$work/proxies.txt" "$@" <<'PY'
import os, resource, signal, subprocess, sys, time
out, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
with open(out, "w") as sink:
    p = subprocess.Popen(command, stdout=sink, stderr=subprocess.DEVNULL)
    while p.poll() is None and os.path.getsize(out) == 0:
        time.sleep(0.01)
    p.send_signal(signal.SIGINT)
    status = p.wait()
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{time.monotonic() - start:.2f} {r.ru_utime:.2f} {r.ru_stime:.2f} "
      f"{128 - status if status < 0 else status}")
PY
}

for list in addresses refused; do
  for form in text json; do
    options=(--urls "$work/$list.txt")
    [ "$form" = json ] && options+=(--json)
    read -r wall user system status < <(run "${options[@]}")
    lines=$(wc -l <"$work/run.out")
    skipped=$(grep -c 'skipped' "$work/run.out" || true)
    printf "%s, %s, %d entries interrupted after the first line: %.2f s, CPU %.2f s (user %.2f, system %.2f)," \
      "$list" "$form" "$entries" "$wall" "$(echo "$user + $system" | bc)" "$user" "$system"
    printf " %d lines (%.1f MB), %d skipped, exit status %d\n" "$lines" \
      "$(echo "$(stat -c %s "$work/run.out") / 1048576" | bc -l)" "$skipped" "$status"
    [ "$list" = addresses ] && cp "$work/run.out" "$work/$form.out"
  done
done
[ -n "${KEEP_OUTPUT:-}" ] && cp "$work/text.out" "$work/json.out" "$KEEP_OUTPUT"/
rm -rf "$work"
INNER
