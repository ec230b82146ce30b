#!/usr/bin/env bash
# How batch conversion scales with the number of jobs: 64 photographs of
# 1920 x 1080, made by scaling up the bundled sample, converted as one whole
# posterink process with -j 1 and again with one job per core (or with each
# job count given after the build folder).
#
#     bench/batch.sh [BUILD_DIR [JOBS...]]      (default: build, 1 and nproc)
#
# Build first (cmake -S . -B build && cmake --build build). The pictures and
# results go to a temporary folder, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tool=$build/bin/posterink
count=64
cores=$(nproc)
shift $(( $# > 0 ? 1 : 0 ))
job_counts=("${@:-$cores}")

work=$(mktemp -d "${TMPDIR:-/tmp}/posterink-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$root/tools/scale_bmp.py" "$root/examples/astronaut.bmp" "$work/photo.bmp" 1920 1080
mkdir "$work/photos"
for i in $(seq -w 1 "$count"); do cp "$work/photo.bmp" "$work/photos/photo-$i.bmp"; done

# Prints the wall-clock seconds of one whole run.
run() {
    rm -rf "$work/out" && mkdir "$work/out"
    local TIMEFORMAT=%R
    { time "$tool" -j "$1" -o "$work/out" "$work"/photos/*.bmp 2>"$work/log"; } 2>&1
    grep -q "$count of $count converted" "$work/log" || { cat "$work/log" >&2; exit 1; }
}

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $cores cores"
echo "$count photographs of 1920 x 1080, whole runs, wall-clock seconds"
one=$(run 1)
printf -- '-j %-4s %8.2f s\n' 1 "$one"
for jobs in "${job_counts[@]}"; do
    [ "$jobs" = 1 ] && continue
    seconds=$(run "$jobs")
    awk -v jobs="$jobs" -v s="$seconds" -v one="$one" \
        'BEGIN { printf "-j %-4s %8.2f s   speed-up %5.2f   %3.0f%% of ideal\n", jobs, s, one / s, 100 * one / s / jobs }'
done
