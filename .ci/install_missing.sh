#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed yet,
# refreshing the package lists first, so a machine that has them all is left
# alone and needs no network.
#
#     bash .ci/install_missing.sh cmake g++ ...
set -euo pipefail

# Installed for this machine's architecture (or for all), or for the one a
# name like libhwy-dev:arm64 gives: dpkg -s cannot tell once a package is
# there for two architectures.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native
  dpkg-query -W -f='${db:Status-Abbrev}|${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^ii \|($arch|all)\$"
}
missing=()
for p in "$@"; do
  installed "$p" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
