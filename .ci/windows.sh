#!/usr/bin/env bash
# The Windows DLL: cross-built with MinGW-w64, then tested under Wine against
# the Linux build of the same source. Run from the repository's root, as
# .ci/run does; needs root only to install missing packages and to mount the
# small file system that shows a full disk.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
packages=(cmake g++ libgtest-dev libhwy-dev googletest g++-mingw-w64-x86-64-posix
          gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
bash .ci/install_missing.sh "${packages[@]}"

step() { echo; echo "== windows: $*"; }
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
scratch=$(mktemp -d)
full_disk=""
cleanup() {
  if [ -n "$full_disk" ]; then umount "$full_disk" 2>/dev/null || true; fi
  if [ -n "${WINEPREFIX:-}" ]; then WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

step "cross-build with MinGW-w64, warnings as errors"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPOSTERINK_WERROR=ON
cmake --build build-windows -j"$jobs"
dll=build-windows/bin/posterink.dll

step "the Linux build the DLL is compared with"
cmake -S . -B build-windows-peer -DPOSTERINK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-windows-peer -j"$jobs" --target posterink posterink_samples
for host in convert render; do
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -Iinclude "tests/host/$host.c" -ldl \
    -o "build-windows-peer/posterink_${host}_host"
done
mv build-windows-peer/posterink_convert_host build-windows-peer/posterink_host
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -Iinclude examples/render_in_memory.c \
  -Lbuild-windows-peer/lib -lposterink -o build-windows-peer/posterink_render_in_memory

step "exports and imports of posterink.dll"
# The documented exports: those of the Linux library's version script.
expected_exports=$(sed -n '/global:/,/local:/p' src/entry/exports.map | sed -n 's/^ *\([A-Za-z_0-9]*\);$/\1/p' |
                   sort | tr '\n' ' ' | sed 's/ $//')
exports=$(x86_64-w64-mingw32-objdump -p "$dll" |
          sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" = "$expected_exports" ]; then pass; else fail "exports: '$exports'"; fi
# Windows' own DLLs only: the MinGW runtime is linked in.
imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' |
          sort | tr '\n' ' ' | sed 's/ $//')
if [ "$imports" = "KERNEL32.dll msvcrt.dll" ]; then pass; else fail "imports: '$imports'"; fi
if cmake -DLIBRARY="$dll" -DOBJDUMP=x86_64-w64-mingw32-objdump \
     -P tests/check_no_fma.cmake; then pass; else fail "fused multiply-adds"; fi
echo "exports: $exports"
echo "imports: $imports"

export WINEPREFIX="$scratch/wine" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
# One server for all the runs below, so that each starts quickly.
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1

step "the library's tests under Wine"
# /dev/full is Linux's; the full disk is shown below with a small file system.
run_tests() {
  set +e
  (cd build-windows/bin &&
   "$wine" posterink_tests.exe --gtest_filter=-BmpSaveFailure.FullDiskIsAFailedPixelWrite) \
    >"$scratch/tests.log" 2>&1
  status=$?
  set -e
}
run_tests
# Once in a while a fresh prefix's first program ends at once, with status 1
# and not a line written: Wine's start, not a test. Only then it runs again.
if [ "$status" -ne 0 ] && ! grep -q '^\[==========\]' "$scratch/tests.log"; then
  echo "Wine ended the tests before they began (status $status); running them again"
  run_tests
fi
grep -E '^\[  (PASSED|FAILED|SKIPPED) |^certified pass|lacks' "$scratch/tests.log" || true
if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \]' "$scratch/tests.log"; then
  pass
else
  cat "$scratch/tests.log"
  fail "the library's tests (exit status $status)"
fi
# A path the processor lacks is said out loud; any other skip is a failure.
if grep '^\[  SKIPPED \] .*(' "$scratch/tests.log" >/dev/null; then
  if grep -A1 'Skipped$' "$scratch/tests.log" | grep -v -e 'Skipped$' -e '^--$' |
       grep -v 'lacks the' >/dev/null; then
    fail "tests skipped for another reason than the processor"
  fi
  echo "NOT RUN HERE: the vector paths this processor lacks (listed as skipped above)"
fi

# Windows' C runtime writes the standard streams in text mode, where each
# "\n" becomes "\r\n"; the lines are compared without the "\r".
unix_lines() { sed -i 's/\r$//' "$@"; }

# One case: both builds' hosts convert the same relative names in copies of
# one folder; their results, messages and files must be the same.
# run_case NAME INPUT OUTPUT [SETUP]: SETUP runs in each folder first.
case_root="$scratch/cases"
mkdir -p "$case_root"
run_case() {
  local name=$1 input=$2 output=$3 setup=${4:-true}
  local linux="$case_root/linux-$name" windows="$case_root/windows-$name"
  mkdir -p "$linux" "$windows"
  (cd "$linux" && eval "$setup")
  (cd "$windows" && eval "$setup")
  (cd "$linux" && LD_LIBRARY_PATH="$OLDPWD/build-windows-peer/lib" \
     "$OLDPWD/build-windows-peer/posterink_host" "$input" "$output") \
     >"$linux.out" 2>"$linux.err" || true
  (cd "$windows" && "$wine" "$OLDPWD/build-windows/bin/posterink_host.exe" "$input" "$output") \
     >"$windows.out" 2>"$windows.err" || true
  unix_lines "$windows.out" "$windows.err"
  if ! cmp -s "$linux.out" "$windows.out" || ! cmp -s "$linux.err" "$windows.err"; then
    fail "$name: Linux said '$(cat "$linux.out" "$linux.err")', Windows '$(cat "$windows.out" "$windows.err")'"
    return
  fi
  if ! diff -r "$linux" "$windows" >/dev/null; then
    fail "$name: the folders differ"
    return
  fi
  if ! grep -q '^result \(999\|1\)$' "$linux.out"; then
    fail "$name: no result ($(cat "$linux.out" "$linux.err"))"
    return
  fi
  pass
  printf '%-40s %s %s\n' "$name" "$(cat "$linux.out")" "$(head -c 120 "$linux.err" | tr '\n' ' ')"
}

samples="$PWD/build-windows-peer/samples"
sample="$PWD/examples/astronaut.bmp"

step "conformance cases: the DLL loaded by name under Wine beside the Linux build"
# The host finds posterink.dll in its own folder, where Windows looks first.
run_case bundled-sample in.bmp out.bmp "cp '$sample' in.bmp"
for picture in "$samples"/*.bmp; do
  name=$(basename "$picture" .bmp)
  run_case "$name" in.bmp out.bmp "cp '$picture' in.bmp"
done
run_case missing-input missing.bmp out.bmp
run_case folder-as-output in.bmp folder "cp '$samples/ok-17x9.bmp' in.bmp && mkdir folder"
run_case output-in-missing-folder in.bmp no/such/out.bmp "cp '$samples/ok-17x9.bmp' in.bmp"
run_case null-input - out.bmp
run_case null-output in.bmp - "cp '$samples/ok-17x9.bmp' in.bmp"
run_case same-file-in-and-out same.bmp same.bmp "cp '$sample' same.bmp"
run_case replaces-an-existing-output in.bmp out.bmp \
  "cp '$sample' in.bmp && printf 'an older file' > out.bmp"

step "names outside the ANSI code pages, one outside the Basic Multilingual Plane"
# é, Greek, CJK and U+1F3A8 (an astral character: a surrogate pair in UTF-16).
unicode_in=$'caf\u00e9 \u03b1\u03b2 \u6f22.bmp'
unicode_out=$'r\u00e9sultat \U0001F3A8.bmp'
run_case unicode-names "$unicode_in" "$unicode_out" "cp '$sample' '$unicode_in'"
run_case unicode-folder $'\U0001F4C1 \u00e9t\u00e9/in.bmp' $'\U0001F4C1 \u00e9t\u00e9/out \U0001F3A8.bmp' \
  "mkdir $'\U0001F4C1 \u00e9t\u00e9' && cp '$sample' $'\U0001F4C1 \u00e9t\u00e9/in.bmp'"
run_case unicode-missing-input $'\U0001F600 missing.bmp' out.bmp

step "names that are no text: a lone surrogate, where a narrowing would put 'x?.bmp'"
# The host makes "\uD800" the one code unit; an existing x?.bmp, a picture
# that would convert, must be neither read nor replaced.
for direction in output input; do
  if [ "$direction" = output ]; then
    run_case lone-surrogate-output in.bmp 'x\uD800.bmp' "cp '$sample' in.bmp && cp '$sample' 'x?.bmp'"
  else
    run_case lone-surrogate-input 'x\uD800.bmp' out.bmp "cp '$sample' 'x?.bmp'"
  fi
  for build in linux windows; do
    folder="$case_root/$build-lone-surrogate-$direction"
    if cmp -s "$folder/x?.bmp" "$sample" && ! ls "$folder" | grep -qv -e '^in\.bmp$' -e '^x?\.bmp$' &&
       [ "$(cat "$folder.err")" = "Error: cannot open $direction 'x\\ud800.bmp'" ]; then
      pass
    else
      fail "$build, a lone surrogate in the $direction's name: '$(cat "$folder.err")'; $(ls -A "$folder")"
    fi
  done
done

step "the in-memory API: by name under Wine, the same bytes as the Linux build"
peer_lib="$PWD/build-windows-peer/lib"
render_dir="$scratch/render"
mkdir -p "$render_dir"
classic_file="$case_root/linux-bundled-sample/out.bmp"
tail -c +55 "$classic_file" >"$render_dir/posterink-pixels"
for style in classic bold soft flat; do
  for threads in 1 3 0; do
    linux_out="$render_dir/linux-$style-$threads"
    windows_out="$render_dir/windows-$style-$threads"
    LD_LIBRARY_PATH="$peer_lib" build-windows-peer/posterink_render_host "$style" "$threads" \
      "$sample" "$linux_out" >/dev/null 2>&1 || true
    (cd build-windows/bin && "$wine" posterink_render_host.exe "$style" "$threads" "$sample" \
       "$windows_out") >/dev/null 2>&1 || true
    if [ -s "$linux_out" ] && cmp -s "$linux_out" "$windows_out"; then
      pass
    else
      fail "render $style on $threads threads differs or is missing"
    fi
  done
done
if cmp -s "$render_dir/windows-classic-0" "$render_dir/posterink-pixels"; then
  pass
  echo "styles classic, bold, soft, flat on 1, 3 and all threads: the same bytes; classic's are PosterInk's"
else
  fail "the classic render is not PosterInk's pixel block"
fi
# The README's program, linked with the import library rather than loaded by name.
LD_LIBRARY_PATH="$peer_lib" build-windows-peer/posterink_render_in_memory \
  >"$render_dir/linux-example.out" 2>/dev/null
(cd build-windows/bin && "$wine" posterink_render_in_memory.exe) \
  >"$render_dir/windows-example.out" 2>/dev/null
unix_lines "$render_dir/windows-example.out"
if cmp -s "$render_dir/linux-example.out" "$render_dir/windows-example.out"; then
  pass
  cat "$render_dir/windows-example.out"
else
  fail "the README's program: Linux '$(cat "$render_dir/linux-example.out")', Windows '$(cat "$render_dir/windows-example.out")'"
fi

step "the README's Windows host, compiled and run beside the DLL"
readme_dir="$scratch/readme"
mkdir -p "$readme_dir"
sed -n '/^#include <windows.h>$/,/^```$/p' README.md | sed '$d' >"$readme_dir/host.c"
cp build-windows/bin/posterink.dll "$sample" "$readme_dir/"
mv "$readme_dir/astronaut.bmp" "$readme_dir/in.bmp"
if [ -s "$readme_dir/host.c" ] &&
   x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror "$readme_dir/host.c" \
     -o "$readme_dir/host.exe" &&
   (cd "$readme_dir" && "$wine" host.exe) &&
   cmp -s "$readme_dir/"$'r\u00e9sultat \U0001F3A8.bmp' "$classic_file"; then
  pass
else
  fail "the README's Windows host"
fi

step "an injected write failure leaves the old output whole"
# Files may grow to 500 blocks of 512 bytes: the old output (the sample, 786486
# bytes) stays, but the new one cannot be written. SIGXFSZ is ignored so that
# the write fails rather than the process.
for build in linux windows; do
  folder="$case_root/$build-write-failure-keeps-old"
  mkdir -p "$folder"
  cp "$sample" "$folder/in.bmp"
  cp "$sample" "$folder/out.bmp"
done
write_failure() {
  local folder=$1
  shift
  (cd "$folder" && trap '' XFSZ && ulimit -f 500 && "$@" in.bmp out.bmp) >"$folder.out" 2>&1 || true
}
write_failure "$case_root/linux-write-failure-keeps-old" \
  env LD_LIBRARY_PATH="$PWD/build-windows-peer/lib" "$PWD/build-windows-peer/posterink_host"
write_failure "$case_root/windows-write-failure-keeps-old" \
  "$wine" "$PWD/build-windows/bin/posterink_host.exe"
unix_lines "$case_root/windows-write-failure-keeps-old.out"
for build in linux windows; do
  folder="$case_root/$build-write-failure-keeps-old"
  if cmp -s "$folder/out.bmp" "$sample" && [ "$(ls -A "$folder" | tr '\n' ' ')" = "in.bmp out.bmp " ] &&
     grep -q '^Error: write pixel data$' "$folder.out" && grep -q '^result 1$' "$folder.out"; then
    pass
  else
    fail "$build: after the write failure: $(cat "$folder.out"); $(ls -A "$folder")"
  fi
done
echo "write failure: both builds said $(tr '\n' ' ' <"$case_root/windows-write-failure-keeps-old.out")and kept the old output"

step "a full disk"
full_disk="$scratch/full"
mkdir -p "$full_disk"
if mount -t tmpfs -o size=1m tmpfs "$full_disk" 2>/dev/null; then
  # 1 MiB holds the old output but not a second picture of its size.
  run_case_full() {
    local build=$1
    shift
    mkdir -p "$full_disk/$build"
    cp "$sample" "$full_disk/$build/out.bmp"
    (cd "$full_disk/$build" && "$@" "$sample" out.bmp) >"$scratch/full-$build.out" 2>&1 || true
  }
  run_case_full linux env LD_LIBRARY_PATH="$PWD/build-windows-peer/lib" \
    "$PWD/build-windows-peer/posterink_host"
  rm -rf "${full_disk:?}/linux"
  run_case_full windows "$wine" "$PWD/build-windows/bin/posterink_host.exe"
  unix_lines "$scratch/full-windows.out"
  if cmp -s "$scratch/full-linux.out" "$scratch/full-windows.out" &&
     cmp -s "$full_disk/windows/out.bmp" "$sample" && [ "$(ls -A "$full_disk/windows")" = out.bmp ] &&
     grep -q '^Error: write pixel data$' "$scratch/full-windows.out"; then
    pass
    echo "full disk: both builds said $(tr '\n' ' ' <"$scratch/full-windows.out")and kept the old output"
  else
    fail "full disk: Linux '$(cat "$scratch/full-linux.out")', Windows '$(cat "$scratch/full-windows.out")'"
  fi
  umount "$full_disk"
  full_disk=""
else
  echo "NOT SHOWN HERE: a full disk (no permission to mount a small tmpfs); the write failure above stands in"
fi

echo
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
