#!/usr/bin/env bash
# The scraper's fuzz target (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer), built with clang in build-fuzz and run for a
# bounded number of inputs from the committed seed corpus. A crash, a leak or
# any sanitizer report fails the run. Two builds run: with tree arenas (half
# the inputs parsed inside a scope, as a crawl worker parses) and without
# (AUDIT_TREE_ARENA=0: every tree on the heap, so a tree libxml2 fails to
# free is a leak the sanitizer sees).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

out=build-fuzz
runs=${SCRAPER_FUZZ_RUNS:-20000}
cxx=clang++-14
# The warnings of the CMake build, as errors.
flags=(-std=c++20 -O1 -g -Wall -Wextra -Werror -fno-omit-frame-pointer
       -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -I. $(pkg-config --cflags libxml-2.0 icu-uc))
# Every library source the scraper stands on, so that a new file there needs
# no edit here.
mapfile -t sources < <(ls common/*.cc config/*.cc request/*.cc scraper/*.cc |
                         grep -v '_test\.cc$' | grep -v '^scraper/tree_arena\.cc$')
sources+=(scraper/fuzz/scraper_fuzz.cc)

mkdir -p "$out/obj" "$out/corpus"
newest_header=$(ls -t common/*.h config/*.h request/*.h scraper/*.h | head -1)
objects=()
compile() {  # source, object, extra flags...
  local src=$1 obj=$2
  shift 2
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    echo "$cxx -c $src $*"
    "$cxx" "${flags[@]}" "$@" -c "$src" -o "$obj" &
  fi
  # Keep at most $(nproc) compilers running.
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
}
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  objects+=("$obj")
  compile "$src" "$obj"
done
compile scraper/tree_arena.cc "$out/obj/tree_arena_on.o" -DAUDIT_TREE_ARENA=1
compile scraper/tree_arena.cc "$out/obj/tree_arena_off.o" -DAUDIT_TREE_ARENA=0
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done

for arena in on off; do
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" "$out/obj/tree_arena_$arena.o" \
    -o "$out/scraper_fuzz_arena_$arena" $(pkg-config --libs libxml-2.0 icu-uc libcurl libcrypto) \
    -lpthread
done

for arena in on off; do
  echo "== scraper fuzz target, tree arenas $arena, $runs inputs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/scraper_fuzz_arena_$arena" -runs="$runs" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/arena_$arena-" \
    "$out/corpus" scraper/fuzz/corpus
done
