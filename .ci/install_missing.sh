#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed yet,
# refreshing the package lists first, so a machine that has them all is left
# alone and needs no network.
#
#     bash .ci/install_missing.sh cmake g++ ...
set -euo pipefail

missing=()
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
