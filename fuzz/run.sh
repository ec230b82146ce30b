#!/usr/bin/env bash
# Runs each fuzz target of a POSTERINK_FUZZ build for a bounded time, seeded
# with <build>/samples (the file read by name with <build>/samples-large too)
# and growing its corpus in <build>/fuzz-corpus. Any crash,
# leak, timeout or sanitizer report stops with a non-zero status and leaves the
# input that caused it in <build>/fuzz-artifacts.
#
#     fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-60}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for target in fuzz_load_bmp24 fuzz_posterink fuzz_render fuzz_read_png fuzz_read_jpeg fuzz_jpeg_strips \
              fuzz_read_bmp fuzz_read_webp fuzz_read_tiff fuzz_read_heif fuzz_read_file; do
  # The readers' targets exist where the build has their libraries.
  [ -x "$build/bin/$target" ] || { echo "== $target not built"; continue; }
  corpus=$build/fuzz-corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  # libheif 1.15 decodes a coded picture larger than the size its file
  # declares before it can tell (2.3 GB for one crafted 500-byte HEIC, then
  # refused): its target gets the room for that.
  rss_limit=2048
  seeds=("$build/samples")
  case $target in
    fuzz_read_heif) rss_limit=4096 ;;
    # Files larger than the first bytes read, kept from the other targets,
    # whose inputs would grow to their size.
    fuzz_read_file) rss_limit=4096; seeds+=("$build/samples-large") ;;
  esac
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_limit" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" "${seeds[@]}"
done
