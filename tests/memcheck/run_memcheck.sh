#!/usr/bin/env bash
# Runs the posterink command under valgrind memcheck on the bundled sample, on
# every picture of <build>/samples (ok-* must convert, bad-* must be refused),
# into each output format, and on command lines that fail around the
# conversion. Fails on any memory error,
# any leak of any kind, a file left open at exit, or a wrong exit status.
#
#     tests/memcheck/run_memcheck.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: run_memcheck.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$build/bin/posterink
samples=$build/samples
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
[ -d "$samples" ] || { echo "no $samples: build the posterink_samples target" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Distinct from the tool's own statuses 0, 1 and 2.
memcheck_error=99
failures=0
runs=0

expect() {
  local expected=$1
  shift
  local status=0
  runs=$((runs + 1))
  valgrind --quiet --tool=memcheck --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --track-fds=yes --error-exitcode=$memcheck_error \
    --suppressions="$root/tests/memcheck/valgrind.supp" \
    --log-file="$work/memcheck.log" "$tool" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  # A descriptor still open at exit that the tool did not inherit was leaked.
  local open_files
  open_files=$(awk '/== Open (file descriptor|AF_UNIX socket)/ { name = $0; next }
                    name != "" { if ($0 !~ /inherited from parent/) print name; name = "" }' \
               "$work/memcheck.log")
  if [ "$status" -ne "$expected" ] || [ -n "$open_files" ]; then
    failures=$((failures + 1))
    echo "FAIL: posterink $* (status $status, expected $expected)"
    cat "$work/memcheck.log" "$work/stderr"
  else
    echo "ok:   posterink $* (status $status)"
  fi
}

expect 0 "$root/examples/astronaut.bmp" "$work/astronaut.bmp"
# One output name for all, replaced each time (-y).
for input in "$samples"/ok-*; do
  expect 0 -y "$input" "$work/out.bmp"
done
for input in "$samples"/bad-*; do
  expect 1 -y "$input" "$work/out.bmp"
done
# Into each output format, where the build has them all.
if [ -f "$samples/ok-jpeg-rotated.jpg" ]; then
  expect 0 "$samples/ok-jpeg-rotated.jpg" "$work/out.png"
  expect 0 "$samples/ok-png-type6-depth8.png" "$work/out.jpg"
  expect 0 --quality=50 -f jpg "$samples/ok-17x9.bmp" -
fi
expect 2 "$samples/ok-3x2.bmp" "$work/out.gif"
# One picture by bands on several threads, with every knob of the look turned.
expect 0 -t 3 --levels 5 --smooth 2 --sigma-space 1.5 --sigma-color 12 --edge-threshold 40 \
  --outline 2 --darken 100 "$root/examples/astronaut.bmp" "$work/look.bmp"
expect 0 -y -t 4 --no-outline --scale-with-size "$samples/ok-64x64.bmp" "$work/look.bmp"
expect 2 --levels 1 "$samples/ok-3x2.bmp" "$work/out.bmp"

cp "$samples/ok-17x9.bmp" "$work/same.bmp"
expect 0 "$work/same.bmp" "$work/same.bmp"
expect 1 "$work/absent.bmp" "$work/absent-poster.bmp"
# An output that is there already, without -y and off a terminal.
expect 1 "$samples/ok-3x2.bmp" "$work/out.bmp"
expect 1 "$samples/ok-3x2.bmp" "$work/no/such/folder/out.bmp"
expect 1 "$samples" "$work/out.bmp"
# A folder as the output (one whose name has no dot, which would be taken
# for an extension).
mkdir "$work/folder"
expect 1 "$samples/ok-3x2.bmp" "$work/folder"
if [ -w /dev/full ]; then
  expect 1 "$samples/ok-64x64.bmp" /dev/full
fi
expect 1 "$(printf 'bad-\377.bmp')" "$work/out.bmp"
expect 2 "$samples/ok-3x2.bmp"
expect 0 --help

echo "$runs runs under memcheck, $failures failed"
[ "$failures" -eq 0 ]
