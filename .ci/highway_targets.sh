#!/bin/bash
# Prints the instruction sets the kernels actually ran on in this CI run:
# what the tool names under each cap of POSTERINK_MAX_ISA (the same switch a
# bug report's reproduction uses), and the certified smoothing's test, which
# runs under every cap that changes the kernels here. A processor runs only
# the instruction sets it has, so the others were tested on other machines or
# not at all.
set -euo pipefail
cd "$(dirname "$0")/.."
for cap in none avx512 avx2 sse4 ssse3 scalar; do
  echo "POSTERINK_MAX_ISA=$cap: $(POSTERINK_MAX_ISA=$cap build/bin/posterink --version | sed -n 2p)"
done
build/bin/posterink_tests --gtest_filter=BilateralCertified.RoundingBoundaryPicturesOnEveryTarget |
  grep -E '^certified pass on |PASSED|FAILED'
