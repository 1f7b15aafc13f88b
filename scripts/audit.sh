#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and audits one page:
#   scripts/audit.sh [siteaudit options] URL
set -euo pipefail
cd "$(dirname "$0")/.."
# Set-up and build talk on standard error: standard output is the audit's.
bash scripts/setup.sh >&2
cmake -S . -B build-audit -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DAUDIT_BENCH=OFF >&2
cmake --build build-audit -j"$(nproc)" --target siteaudit >&2
exec build-audit/host/siteaudit page "$@"
