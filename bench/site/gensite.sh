#!/usr/bin/env bash
# Writes a generated site of N pages under DIR/root for the crawl benchmark:
# page i links to its children 8i+1 .. 8i+8 (so a crawl from / finds every
# page), to two pages found earlier (addresses seen twice) and to one other
# host (never queued). About 3 KB of HTML each, with headings, bold texts,
# a description and a canonical link, so every crawl measure has work.
#   gensite.sh DIR N
set -euo pipefail
dir=$1 n=$2
root=$dir/root
rm -rf "$root"
mkdir -p "$root"
awk -v n="$n" -v root="$root" '
function path(i) { return (i == 0) ? "/index.html" : sprintf("/p/%d/%d.html", int(i / 1000), i) }
BEGIN {
  srand(7)
  para = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor " \
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud " \
         "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat."
  for (i = 0; i < n; i++) {
    if (i % 1000 == 0) system("mkdir -p " root "/p/" int(i / 1000))
    f = root path(i)
    printf "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page %d of the generated site</title>\n", i > f
    printf "<meta name=\"description\" content=\"Generated page number %d for the crawl benchmark.\">\n", i > f
    printf "<link rel=\"canonical\" href=\"http://gen.test:%s%s\"></head><body>\n", ENVIRON["PORT"], path(i) > f
    printf "<h1>Generated page %d</h1><p>%s</p><h2>Links of page %d</h2><ul>\n", i, para, i > f
    for (c = 8 * i + 1; c <= 8 * i + 8 && c < n; c++)
      printf "<li><a href=\"%s\">child page %d</a></li>\n", path(c), c > f
    if (i > 0) {
      printf "<li><a href=\"%s\">an earlier page</a></li>\n", path(int(rand() * i)) > f
      printf "<li><a href=\"%s#top\">another earlier page</a></li>\n", path(int(rand() * i)) > f
    }
    printf "<li><a href=\"http://elsewhere.test/%d\">elsewhere</a></li></ul>\n", i > f
    printf "<h2>Text</h2><p><strong>Generated</strong> text with <b>bold</b> words. %s</p>\n", para > f
    printf "<h3>More</h3><p>%s %s</p></body></html>\n", para, para > f
    close(f)
  }
}'
