#!/usr/bin/env bash
# The scraper's fuzz target (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer), built with clang in build-fuzz and run for a
# bounded number of inputs from the committed seed corpus. A crash, a leak or
# any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

out=build-fuzz
runs=${SCRAPER_FUZZ_RUNS:-20000}
cxx=clang++-14
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -I. $(pkg-config --cflags libxml-2.0 icu-uc))
# Every library source the scraper stands on, so that a new file there needs
# no edit here.
mapfile -t sources < <(ls common/*.cc config/*.cc request/*.cc scraper/*.cc |
                         grep -v '_test\.cc$')
sources+=(scraper/fuzz/scraper_fuzz.cc)

mkdir -p "$out/obj" "$out/corpus"
newest_header=$(ls -t common/*.h config/*.h request/*.h scraper/*.h | head -1)
objects=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  objects+=("$obj")
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    echo "$cxx -c $src"
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
  fi
  # Keep at most $(nproc) compilers running.
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done

"$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$out/scraper_fuzz" \
  $(pkg-config --libs libxml-2.0 icu-uc libcurl libcrypto) -lpthread

echo "== scraper fuzz target, $runs inputs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/scraper_fuzz" -runs="$runs" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" scraper/fuzz/corpus
