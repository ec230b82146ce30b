#!/usr/bin/env bash
# 64-bit Arm: cross-built with Debian's aarch64 toolchain against the arm64
# packages (cmake/aarch64-linux-gnu.cmake), run under qemu-user on each
# instruction set the kernels dispatch to there (NEON, SVE without SVE2 at
# 512 bits, SVE2 at 128, SVE at 256 and SVE2 at 2048): the smoothing's tests and
# the whole conversion's against the plain form, and the tool's posters
# against the x86 tool's, byte for byte. Emulated timings mean nothing: only
# bytes are compared. Run from the repository's root, as .ci/run does, with
# POSTERINK_TOOL naming an x86 build of the tool (one is built otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
start=$SECONDS
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
bash .ci/install_missing.sh cmake g++ g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 \
  libgtest-dev:arm64 python3

step() { echo; echo "== arm: $*"; }
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step "cross-build for aarch64, warnings as errors: the tests and the tool only"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DPOSTERINK_WERROR=ON \
  -DPOSTERINK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-arm -j"$jobs" --target posterink_tests posterink_cli
tool=${POSTERINK_TOOL:-}
if [ -z "$tool" ]; then
  cmake -S . -B build-arm-peer -DPOSTERINK_BUILD_TESTS=OFF -DPOSTERINK_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-arm-peer -j"$jobs" --target posterink_cli
  tool=$PWD/build-arm-peer/bin/posterink
fi

step "glibc's exp on aarch64 against x86's two variants"
# The colour weights decide the exact path's bytes: the plain form is the
# reference on each machine, so a difference is no failure, but it is shown.
for compiler in aarch64-linux-gnu-g++ g++; do
  "$compiler" -std=c++17 -O2 -ffp-contract=off -Isrc -Iinclude bench/weights_dump.cpp \
    src/filters/bilateral/weights.cpp -o "$scratch/dump-$compiler"
done
qemu-aarch64 "$scratch/dump-aarch64-linux-gnu-g++" >"$scratch/arm.txt"
"$scratch/dump-g++" >"$scratch/x86.txt"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA "$scratch/dump-g++" >"$scratch/x86-no-fma.txt"
python3 - "$scratch" <<'PY'
import sys
def weights(name):
    return [float.fromhex(line) for line in open(f"{sys.argv[1]}/{name}.txt")]
arm, x86, plain = weights("arm"), weights("x86"), weights("x86-no-fma")
look = 3 * 255 * 255 + 1  # the colour weights of sigma_color 30, the library's look
for label, other in (("x86's exp as this processor runs it", x86), ("x86's exp without FMA", plain)):
    print(f"against {label}: {sum(a != b for a, b in zip(arm[:look], other))} of the {look:,}"
          f" colour weights of the library's look differ, {sum(a != b for a, b in zip(arm, other))}"
          f" of all {len(arm):,}")
PY

# Each emulated processor and the tests it runs. NEON, the Arm most
# machines have, runs them all; each SVE kind the certified pass's tests and
# the fast paths' on it, but for the four longest (under emulation, minutes:
# their code is the same on every width, and NEON runs them), since the plain
# form and the exact kernels' portable form are the same code on every Arm.
certified='^(BilateralCertified\.|Paths/BilateralFast\..*/certified$)'
longest='^(BilateralCertified\.(LevelDecidedFormGivesThePlainFormsLevels|MeasuredErrorStaysWithinTheBound|WideWindowsAndLargeSigmasGiveTheSameBytes)|Paths/BilateralFast\.BandsOfRowsMakeUpTheWhole/certified)$'
processors=(
  "max,sve=off|NEON"
  "a64fx|SVE"
  "max,sve-default-vector-length=16|SVE2_128"
  "max,sve-default-vector-length=32|SVE_256"
  "max,sve-default-vector-length=256|SVE2"
)
sample=examples/astronaut.bmp
looks=("" "--style photo -t 3" "--levels 4 --smooth-radius 8 --sigma-space 8 --sigma-colour 80 -t 2")
for i in "${!looks[@]}"; do
  # shellcheck disable=SC2086 # the look's options, split on purpose
  "$tool" -y ${looks[$i]} "$sample" "$scratch/x86-$i.bmp" >/dev/null
done
for entry in "${processors[@]}"; do
  IFS='|' read -r cpu target <<<"$entry"
  export QEMU_CPU=$cpu
  step "$target (qemu -cpu $cpu)"
  running=$(qemu-aarch64 build-arm/bin/posterink --version | sed -n 2p)
  echo "$running"
  if [[ "$running" == "instruction sets: smoothing $target "* ]]; then pass; else fail "$cpu runs '$running'"; fi
  # The x86 kernels' cases only skip here.
  selection=(-E '/(avx2|avx512)$')
  [ "$target" = NEON ] || selection=(-R "$certified" -E "$longest")
  if ctest --test-dir build-arm -j"$jobs" "${selection[@]}" --output-on-failure \
       >"$scratch/ctest.log" 2>&1; then
    pass
  else
    fail "tests on $target"
    cat "$scratch/ctest.log"
  fi
  grep -E 'tests passed' "$scratch/ctest.log" || true
  # The posters, two at a time.
  for i in "${!looks[@]}"; do
    # shellcheck disable=SC2086
    qemu-aarch64 build-arm/bin/posterink -y ${looks[$i]} "$sample" "$scratch/arm-$i.bmp" >/dev/null &
    if [ $((i % 2)) -eq 1 ]; then wait; fi
  done
  wait
  same=0
  for i in "${!looks[@]}"; do
    if cmp -s "$scratch/x86-$i.bmp" "$scratch/arm-$i.bmp"; then
      pass
      same=$((same + 1))
    else
      fail "the poster with '${looks[$i]}' on $target differs from x86's"
    fi
  done
  echo "posters of the sample in ${#looks[@]} looks: $same the x86 tool's bytes ($((SECONDS - start)) s so far)"
  unset QEMU_CPU
done

echo
echo "arm: $((SECONDS - start)) s"
echo "arm: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
