#!/usr/bin/env bash
# The one-thread figures of the performance page for each instruction set a
# processor offers, capped with POSTERINK_MAX_ISA, and the all-core bitmap
# against another build:
#
#     bench/targets_report.sh [BUILD_DIR [OTHER_BUILD_DIR]]
#
# One thread pinned to one core: the chain's smoothing beside OpenCV's
# filter, and PosterInk file to file beside the OpenCV program and the
# conversion written as its formulas read (BM_LiteralProgram), interleaved
# repetitions in one process per cap. Then a 4000 x 3000 bitmap to a bitmap
# on every core, whole processes, this build and the other in turn. Prints
# medians and the ratios of medians; REPETITIONS, PAIRS, CAPS and ONE_CORE
# change what is run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
other=${2:+$(cd "$2" && pwd)}
cores=$(nproc)
one_core=${ONE_CORE:-$((cores - 1))}
repetitions=${REPETITIONS:-7}
pairs=${PAIRS:-11}
caps=${CAPS:-avx512 avx2 sse4 scalar}

work=$(mktemp -d "${TMPDIR:-/tmp}/posterink-targets-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')" \
  "model $(grep -m1 '^model[[:space:]]' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), $cores cores"
echo "flags: $(grep -m1 '^flags' /proc/cpuinfo | grep -o 'avx512[a-z]*\|avx2\|fma' | sort -u | tr '\n' ' ')"
echo "date: $(date -u +%Y-%m-%dT%H:%MZ), load $(cut -d' ' -f1-3 /proc/loadavg)"

for cap in $caps; do
  if [ "$cap" = avx512 ] && ! grep -q -m1 avx512bw /proc/cpuinfo; then continue; fi
  POSTERINK_MAX_ISA=$cap "$build/bin/posterink" --version | sed -n 2p
  POSTERINK_MAX_ISA=$cap taskset -c "$one_core" "$build/bin/posterink_bench" \
    --benchmark_filter='BM_(SmoothPosterized|OpenCvBilateral|PosterInk|OpenCvProgram|LiteralProgram)/1920/1080$' \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_format=json > "$work/$cap.json" 2>/dev/null
  python3 - "$work/$cap.json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"])
m = {name: statistics.median(t) for name, t in runs.items()}
for name in sorted(m):
    print(f"  {name:22} median {m[name]:9.1f} ms  {m[name] / 1920 / 1080 * 1e6:7.1f} ns/px"
          f"  (min {min(runs[name]):.1f}, max {max(runs[name]):.1f}, {len(runs[name])} runs)")
print(f"  smoothing / OpenCV's filter {m['BM_SmoothPosterized'] / m['BM_OpenCvBilateral']:.3f}")
print(f"  PosterInk / OpenCV program  {m['BM_PosterInk'] / m['BM_OpenCvProgram']:.3f}")
print(f"  literal C / PosterInk       {m['BM_LiteralProgram'] / m['BM_PosterInk']:.1f}")
PY
done

[ -n "$other" ] || exit 0
python3 "$root/tools/scale_bmp.py" "$root/examples/astronaut.bmp" "$work/12mp.bmp" 4000 3000
python3 - "$build/bin/posterink" "$other/bin/posterink" "$work" "$cores" "$pairs" <<'PY'
import filecmp, statistics, subprocess, sys, time
mine, theirs, work, cores, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
# A tool that asks before replacing a file is told to replace it, so that
# every run replaces the output of the one before, as a user's runs do.
def replacing(tool):
    help_text = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    return [tool, "-y"] if "--overwrite" in help_text else [tool]
mine, theirs = replacing(mine), replacing(theirs)
def once(tool, out):
    start = time.perf_counter()
    subprocess.run(tool + ["-t", cores, f"{work}/12mp.bmp", f"{work}/{out}"], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
once(mine, "new.bmp"), once(theirs, "old.bmp")
a, b = [], []
for _ in range(pairs):
    a.append(once(mine, "new.bmp"))
    b.append(once(theirs, "old.bmp"))
ratios = sorted(x / y for x, y in zip(a, b))
print(f"4000x3000 BMP to BMP, {cores} threads, {pairs} pairs: this build {statistics.median(a):.3f} s,"
      f" other {statistics.median(b):.3f} s, ratio {statistics.median(ratios):.3f}"
      f" (paired ratios {ratios[0]:.2f}-{ratios[-1]:.2f})")
print("the same bytes" if filecmp.cmp(f"{work}/new.bmp", f"{work}/old.bmp", shallow=False)
      else "the outputs differ")
PY
