#!/usr/bin/env bash
# Installs the Debian packages the build and tests need (idempotent).
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libxml2-dev libicu-dev libssl-dev openssl zlib1g-dev
  qt6-base-dev nlohmann-json3-dev
  qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei poppler-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev libjemalloc-dev
  clang clang-format libclang-rt-14-dev ca-certificates
  locales
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
