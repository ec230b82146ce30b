#!/bin/sh
# Installs the Debian or Ubuntu packages that building PosterInk needs, and
# with --tests those that its tests need too, when any of them is missing:
# nothing is asked of apt when everything is there. Run by a user other than
# root, it asks through sudo.
#
#     tools/install_packages.sh [--tests]
set -eu

packages="cmake make g++ pkgconf libhwy-dev libspng-dev libturbojpeg0-dev libjpeg62-turbo-dev libheif-dev libwebp-dev
          libtiff-dev liblcms2-dev"
case "${1:-}" in
  --tests) packages="$packages libgtest-dev libbenchmark-dev imagemagick" ;;
  "") ;;
  *) echo "usage: tools/install_packages.sh [--tests]" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
echo "installing:$missing"
# A fresh machine may have no package lists yet.
$as_root apt-get update
# Where libheif's decoders come as plug-ins of their own (Ubuntu 24.04,
# Debian 13), HEIC and AVIF need them.
for p in libheif-plugin-libde265 libheif-plugin-dav1d; do
  if apt-cache show "$p" >/dev/null 2>&1 && ! installed "$p"; then missing="$missing $p"; fi
done
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
