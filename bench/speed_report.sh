#!/usr/bin/env bash
# The figures of the performance page, measured in one run beside OpenCV and,
# given a second build folder, beside that build, with the plots drawn by
# gnuplot:
#
#     bench/speed_report.sh OUT_DIR [BUILD_DIR [OTHER_BUILD_DIR]]
#
# OUT_DIR gets the benchmarks' JSON, a summary (summary.txt) and two plots:
# speedup.png (one picture's speed-up against its thread count, the chain of
# filters and OpenCV's filter) and stages.png (each stage's time per pixel on
# one thread). File-to-file runs time the tool as a whole process: a
# 4000 x 3000 bitmap to a bitmap, a 48-megapixel JPEG photograph to PNG, each
# on one thread and on every core, with the other build's tool in turn.
# Needs python3, gnuplot and cjpeg (Debian's libjpeg-turbo-progs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
build=$(cd "${2:-$root/build}" && pwd)
other=${3:+$(cd "$3" && pwd)}
cores=$(nproc)
one_core=${ONE_CORE:-$((cores - 1))}

work=$(mktemp -d "${TMPDIR:-/tmp}/posterink-report-XXXXXX")
trap 'rm -rf "$work"' EXIT

{
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $cores cores"
  echo "flags: $(grep -m1 '^flags' /proc/cpuinfo | grep -o 'avx512[a-z]*\|avx2\|fma' | sort -u | tr '\n' ' ')"
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
} > "$out/summary.txt"

# One thread, pinned: the smoothing's paths, OpenCV's filter, every stage and
# the whole conversion beside OpenCV's program; medians of three.
taskset -c "$one_core" "$build/bin/posterink_bench" \
  --benchmark_filter='BM_Smooth(Posterized)?(/(avx2|avx512|certified))?/1920/1080$|BM_Smooth(Posterized)?BoundaryStripes|BM_OpenCv(Bilateral|Program)/1920/1080$|BM_(Luma|Sobel|Dilate|Posterize|Darken|LoadBmp|SaveBmp|PosterInk)/1920/1080$|BM_Smooth(Posterized)?Parameters' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$out/one_thread.json"

# The chain in memory and OpenCV's filter on 1 to every core.
"$build/bin/posterink_threads_bench" --benchmark_filter='4000/h:3000' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$out/threads.json"

# File to file, whole processes, this build and the other in turn.
python3 "$root/tools/scale_bmp.py" "$root/examples/astronaut.bmp" "$work/12mp.bmp" 4000 3000
python3 "$root/tools/scale_bmp.py" "$root/examples/astronaut.bmp" "$work/48mp.bmp" 8000 6000
cjpeg -quality 92 "$work/48mp.bmp" > "$work/48mp.jpg"
rm "$work/48mp.bmp"
# The median of five wall-clock seconds of one command.
wall() {
  python3 -c 'import statistics, subprocess, sys, time
def once():
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
print(f"{statistics.median(once() for _ in range(5)):.3f}")' "$@"
}
# A tool that asks before replacing a file is told to replace it, so that
# every run replaces the output of the one before, as a user's runs do.
replacing() {
  if "$1" --help | grep -q -- --overwrite; then echo "$1 -y"; else echo "$1"; fi
}
file_to_file() {
  local label=$1 input=$2 output=$3
  local tool other_tool=""
  tool=$(replacing "$build/bin/posterink")
  [ -n "$other" ] && other_tool=$(replacing "$other/bin/posterink")
  for threads in 1 "$cores"; do
    local mine theirs=""
    # shellcheck disable=SC2086 # the tool and its option, split on purpose
    mine=$(wall $tool -t "$threads" "$work/$input" "$work/new-$output")
    if [ -n "$other" ]; then
      # shellcheck disable=SC2086
      theirs=$(wall $other_tool -t "$threads" "$work/$input" "$work/old-$output")
    fi
    echo "$label, $threads threads: $mine s${theirs:+, other build $theirs s}"
  done
  echo "$label: file $(stat -c %s "$work/new-$output") bytes${other:+, other build $(stat -c %s "$work/old-$output") bytes}"
}
file_to_file "4000x3000 BMP to BMP" 12mp.bmp out.bmp >> "$out/summary.txt"
file_to_file "48 MP JPEG to PNG" 48mp.jpg out.png >> "$out/summary.txt"
if [ -n "$other" ]; then
  cmp "$work/new-out.bmp" "$work/old-out.bmp" && echo "bitmaps of both builds: the same bytes" >> "$out/summary.txt"
fi

python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
def medians(name):
    runs = json.load(open(f"{out}/{name}.json"))["benchmarks"]
    return {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
one = medians("one_thread")
def ns_px(b):
    return b["time_per_Gpx"] if "time_per_Gpx" in b else float("nan")
with open(f"{out}/summary.txt", "a") as s:
    s.write("one thread, ns per pixel (median of three):\n")
    for name, b in one.items():
        s.write(f"  {name}: {ns_px(b):.1f}\n")
    def ratio(a, b):
        if a in one and b in one:
            s.write(f"  {a} / {b}: {ns_px(one[a]) / ns_px(one[b]):.2f}\n")
    ratio("BM_SmoothPosterized/1920/1080", "BM_OpenCvBilateral/1920/1080")
    ratio("BM_Smooth/certified/1920/1080", "BM_OpenCvBilateral/1920/1080")
    ratio("BM_PosterInk/1920/1080", "BM_OpenCvProgram/1920/1080")
with open(f"{out}/stages.dat", "w") as d:
    for label, name in [("read BMP", "BM_LoadBmp"), ("smoothing+levels", "BM_SmoothPosterized"),
                        ("luma", "BM_Luma"), ("Sobel", "BM_Sobel"), ("dilation", "BM_Dilate"),
                        ("darkening", "BM_Darken"), ("write BMP", "BM_SaveBmp")]:
        b = one.get(f"{name}/1920/1080")
        if b:
            d.write(f'"{label}" {ns_px(b):.2f}\n')
threads = medians("threads")
def series(prefix):
    rows = []
    for name, b in threads.items():
        if name.startswith(prefix):
            t = int(name.split("threads:")[1].split("/")[0])
            rows.append((t, b["real_time"]))
    rows.sort()
    return rows
pipe = series("BM_Pipeline/w:4000/h:3000")
cv = series("BM_OpenCvBilateral/w:4000/h:3000")
with open(f"{out}/speedup.dat", "w") as d:
    cv_by = dict(cv)
    for t, time in pipe:
        cv_s = cv[0][1] / cv_by[t] if t in cv_by else float("nan")
        d.write(f"{t} {pipe[0][1] / time:.2f} {cv_s:.2f}\n")
with open(f"{out}/summary.txt", "a") as s:
    s.write("4000x3000 in memory, speed-up against one thread (chain, OpenCV's filter):\n")
    s.write(open(f"{out}/speedup.dat").read())
PY

gnuplot <<GP
set terminal pngcairo size 800,500
set output "$out/speedup.png"
set title "4000 x 3000 picture in memory: speed-up against one thread"
set xlabel "threads"; set ylabel "speed-up"; set key left top; set grid
plot "$out/speedup.dat" using 1:2 with linespoints title "PosterInk chain", \
     "$out/speedup.dat" using 1:3 with linespoints title "OpenCV bilateralFilter", \
     x with lines dashtype 2 title "ideal"
set output "$out/stages.png"
set title "1920 x 1080, one thread: time per stage"
unset xlabel; set ylabel "ns per pixel"; set style fill solid; set boxwidth 0.6; unset key
set xtics rotate by -30
plot "$out/stages.dat" using 0:2:xtic(1) with boxes
GP
cat "$out/summary.txt"
