#!/usr/bin/env bash
# The WebAssembly module and the web page: the module built with emscripten
# (and the page's decoding module with its format libraries), tested alone
# under Node against the native tool, and the page in headless Chromium served
# on 127.0.0.1, opening full-size phone-style photographs.
set -euo pipefail
cd "$(dirname "$0")/.."

# mate-backgrounds: the photographs the page's picture at rest is checked on and the
# phone-style files are made from; meson and dpkg-dev build the decoding module's libraries.
packages=(emscripten node-acorn meson dpkg-dev chromium cmake g++ pkgconf libhwy-dev libspng-dev libturbojpeg0-dev
  imagemagick libheif-examples webp icc-profiles-free mate-backgrounds libimage-exiftool-perl)
command -v npm >/dev/null || packages+=(npm)
bash .ci/install_missing.sh "${packages[@]}"

echo; echo "== the WebAssembly module and the web page in headless Chromium"
echo "== the WebAssembly module"
POSTERINK_WERROR=ON wasm/build.sh build-wasm

echo "== the native tool the posters are held against"
if [ -z "${POSTERINK_TOOL:-}" ]; then
  cmake -S . -B build-web-native -DPOSTERINK_BUILD_TESTS=OFF -DPOSTERINK_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-web-native -j"$(nproc)" --target posterink_cli
  export POSTERINK_TOOL=$PWD/build-web-native/bin/posterink
fi

echo "== the test tools from the npm registry"
(cd tests/web && npm ci --no-audit --no-fund)

echo "== the module's TypeScript declarations, as a web developer's code uses them"
(cd tests/web && npx tsc -p tsconfig.json)

echo "== the module under Node, and the page in Chromium"
# The module is handed its .wasm bytes, so Node's fetch may stay on (the
# browser driver needs it); the WebAssembly test programs run without it.
# The phone-style photographs are made once, unless they were for the rest of CI.
if [ -z "${POSTERINK_PHONE_PHOTOS:-}" ]; then
  export POSTERINK_PHONE_PHOTOS=$PWD/build-wasm/phone-photos
  bash tests/photos/make_phone_photos.sh "$POSTERINK_PHONE_PHOTOS"
fi
(cd tests/web && node --test module.test.mjs page.test.mjs formats.test.mjs)
