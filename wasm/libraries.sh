#!/usr/bin/env bash
# Builds, with emscripten, the format libraries of the page's decoding module
# from Debian's own sources (with Debian's patches): zlib, libspng, libde265,
# dav1d, libheif, libjpeg-turbo (for JPEG-compressed TIFF), libtiff and
# LittleCMS, as static libraries into
# BUILD/prefix. AVIF is decoded here too (dav1d, as the tool's libheif does):
# Chromium's own AVIF decoder upsamples chroma otherwise than libheif, up to
# 20 levels apart at colour edges. The sources come through apt-get source
# with a deb-src list of this script's own, so the machine's lists are left
# as they are.
#   wasm/libraries.sh BUILD
set -euo pipefail
build=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${POSTERINK_JOBS:-$(nproc)}
prefix=$build/prefix
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

apt_dir=$build/apt
sources=$build/sources
mkdir -p "$apt_dir/lists/partial" "$sources" "$prefix/lib" "$prefix/include"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$apt_dir/sources.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.sources" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root -qq)
log=$build/libraries.log
: >"$log"
# Runs a step with its output in the log, which is shown if it fails.
quietly() {
  "$@" >>"$log" 2>&1 || { tail -n 60 "$log"; echo "failed: $*" >&2; exit 1; }
}

quietly apt-get "${apt_options[@]}" update
packages=(zlib libspng libde265 dav1d libheif libjpeg-turbo tiff lcms2)
(cd "$sources" && for p in "${packages[@]}"; do
  compgen -G "$p-*/debian" >/dev/null || quietly apt-get "${apt_options[@]}" source "$p"
done)
source_of() { find "$sources" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1; }

# Under emscripten libheif adds its JavaScript bindings and turns off HEVC's
# deblocking and SAO filters for speed: the page needs the tool's pixels, and
# calls libheif's C API, so both stay as in a native build.
heif_source=$(source_of libheif)
de265_plugin=$heif_source/libheif/plugins/heif_decoder_libde265.cc
sed -i 's/defined(__EMSCRIPTEN__)/defined(LIBHEIF_JAVASCRIPT_SHORTCUTS)/' \
  "$heif_source/libheif/heif.cc" "$de265_plugin"
# The module has no threads: libde265 would wait for its worker for ever, and
# dav1d would start one per core. Both decode on the caller's thread instead.
sed -i '/de265_start_worker_threads(decoder->ctx, 1);/d' "$de265_plugin"
dav1d_plugin=$heif_source/libheif/plugins/heif_decoder_dav1d.cc
grep -q 'settings.n_threads' "$dav1d_plugin" ||
  sed -i 's/^\( *\)decoder->settings.all_layers = 0;/&\n\1decoder->settings.n_threads = 1;/' "$dav1d_plugin"

# Every library static, optimised, without the programs and tests they carry.
configure() {
  local name=$1 from=$2
  shift 2
  [ -f "$build/$name/installed" ] && return
  quietly emcmake cmake -S "$from" -B "$build/$name" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  quietly cmake --build "$build/$name" -j"$jobs"
  quietly cmake --install "$build/$name"
  touch "$build/$name/installed"
}

# C files compiled into one static library: archive NAME FOLDER FILE...
archive() {
  local name=$1 includes=$2
  shift 2
  mkdir -p "$build/$name"
  (cd "$build/$name" && printf '%s\n' "$@" |
    xargs -P "$jobs" -I{} sh -c 'emcc -O2 -DNDEBUG -DSPNG_STATIC -I"$0" -c "$1" -o "$(basename "$1" .c).o"' "$includes" {} \
    >>"$log" 2>&1) || { tail -n 60 "$log"; exit 1; }
  rm -f "$prefix/lib/lib$name.a"
  quietly emar rcs "$prefix/lib/lib$name.a" "$build/$name"/*.o
}
zlib_options=(-DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")

# zlib's, libspng's and LittleCMS's libraries are the C files of their sources (zlib's
# without its gzip file functions, which nothing here uses).
zlib=$(source_of zlib)
[ -f "$zlib/zconf.h" ] || cp "$zlib/zconf.h.in" "$zlib/zconf.h"
archive z "$zlib" "$zlib"/{adler32,compress,crc32,deflate,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$zlib"/zlib.h "$zlib"/zconf.h "$prefix/include/"
lcms=$(source_of lcms2)
archive lcms2 "$lcms/include" "$lcms"/src/*.c
cp "$lcms"/include/lcms2*.h "$prefix/include/"

spng=$(source_of libspng)
archive spng "$prefix/include" "$spng/spng/spng.c"
cp "$spng/spng/spng.h" "$prefix/include/"
# dav1d without its assembly (none is for WebAssembly), its logging (lines on
# stderr) and its threads, which meson would add as -pthread.
dav1d=$(source_of dav1d)
if [ ! -f "$build/dav1d/installed" ]; then
  sed -i "s/thread_dependency = dependency('threads')/thread_dependency = declare_dependency()/" \
    "$dav1d/meson.build"
  printf '%s\n' '[binaries]' "c = 'emcc'" "ar = 'emar'" '[host_machine]' "system = 'emscripten'" \
    "cpu_family = 'wasm32'" "cpu = 'wasm32'" "endian = 'little'" >"$build/emscripten.meson"
  rm -rf "$build/dav1d"
  quietly meson setup "$build/dav1d" "$dav1d" --cross-file "$build/emscripten.meson" --buildtype=release \
    --optimization=2 --default-library=static --prefix="$prefix" --libdir=lib -Denable_asm=false \
    -Denable_tools=false -Denable_examples=false -Denable_tests=false -Denable_docs=false -Dlogging=false
  quietly ninja -C "$build/dav1d" -j"$jobs" install
  touch "$build/dav1d/installed"
fi
# libde265's decoder only: its encoder is near half its sources.
de265=$(source_of libde265)
sed -i -e '/^add_subdirectory (encoder)$/d' -e 's/ ${ENCODER_OBJECTS}//' -e '/^  en265\.cc$/d' \
  "$de265/libde265/CMakeLists.txt"
configure de265 "$de265" -DDISABLE_SSE=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF \
  -DENABLE_ENCODER=OFF
# Release builds leave out libheif's assertions (NDEBUG), so a damaged file is
# refused with libheif's error instead of ending the module.
configure heif "$(source_of libheif)" -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF \
  -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
  -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF \
  -DWITH_GDK_PIXBUF=OFF -DENABLE_MULTITHREADING_SUPPORT=OFF \
  -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
  -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a"
# libjpeg-turbo's library alone, without its SIMD (none is for WebAssembly).
# Its check of size_t's size, as libtiff's below, reads a wrong answer from
# emscripten's output: wasm32's is given.
jpeg=$(source_of libjpeg-turbo)
if [ ! -f "$build/jpeg/installed" ]; then
  rm -rf "$build/jpeg"
  quietly emcmake cmake -S "$jpeg" -B "$build/jpeg" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DSIZE_T=4 -DHAVE_SIZE_T=TRUE -DUNSIGNED_LONG=4 -DHAVE_UNSIGNED_LONG=TRUE
  quietly cmake --build "$build/jpeg" -j"$jobs" --target jpeg-static
  cp "$build/jpeg/libjpeg.a" "$prefix/lib/"
  cp "$jpeg"/{jpeglib.h,jmorecfg.h,jerror.h} "$build/jpeg/jconfig.h" "$prefix/include/"
  touch "$build/jpeg/installed"
fi
configure tiff "$(source_of tiff)" -Djpeg=ON -DJPEG_INCLUDE_DIR="$prefix/include" \
  -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
  -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF "${zlib_options[@]}" \
  -DSIZEOF_SIZE_T=4 -DHAVE_SIZEOF_SIZE_T=TRUE

# The licences the page names, beside the libraries.
mkdir -p "$prefix/licences"
for p in "${packages[@]}"; do cp "$(source_of "$p")/debian/copyright" "$prefix/licences/$p.txt"; done
echo "format libraries built into $prefix"
