#!/usr/bin/env bash
# Builds the WebAssembly module, both variants (one thread, and threads on
# shared memory), and the page's decoding module with its format libraries
# (wasm/libraries.sh), into wasm/dist/. Needs Debian's emscripten, node-acorn,
# meson, and dpkg-dev for the libraries' Debian sources.
#   wasm/build.sh [BUILD_FOLDER]     (default: build-wasm)
# POSTERINK_WERROR=ON makes compiler warnings errors, as in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-wasm}
jobs=${POSTERINK_JOBS:-$(nproc)}
# emscripten's JavaScript optimiser finds Debian's acorn only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

mkdir -p "$build"
bash "$root/wasm/libraries.sh" "$build/libraries"
for variant in single threads; do
  threads=OFF
  [ "$variant" = threads ] && threads=ON
  emcmake cmake -S "$root" -B "$build/$variant" -DCMAKE_BUILD_TYPE=Release \
    -DPOSTERINK_WASM_THREADS=$threads -DPOSTERINK_WERROR="${POSTERINK_WERROR:-OFF}" \
    -DPOSTERINK_WASM_LIBRARIES="$build/libraries/prefix" >"$build/$variant.configure.log" 2>&1 ||
    { cat "$build/$variant.configure.log"; exit 1; }
  cmake --build "$build/$variant" -j"$jobs"
done

dist=$root/wasm/dist
rm -rf "$dist"
mkdir -p "$dist"
cp "$build"/single/module/posterink-{core,formats}.{js,wasm} "$dist/"
mkdir -p "$dist/licences"
cp "$build"/libraries/prefix/licences/* "$dist/licences/"
cp "$build"/threads/module/posterink-threads.{js,wasm,worker.js} "$dist/"
echo "module written to wasm/dist:"
ls -l "$dist"

# The page serves the module from its own folder, so that the folder alone can
# be put on any static server.
page=$root/web/posterink
rm -rf "$page"
mkdir -p "$page/dist"
cp "$root/wasm/index.js" "$page/"
cp -r "$dist"/* "$page/dist/"
echo "and copied into web/posterink for the page"
