#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and audits one page:
#   scripts/audit.sh [siteaudit options] URL
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-audit -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DAUDIT_BENCH=OFF >/dev/null
cmake --build build-audit -j"$(nproc)" --target siteaudit
exec build-audit/host/siteaudit page "$@"
