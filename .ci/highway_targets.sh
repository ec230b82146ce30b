#!/bin/bash
# Prints the instruction sets the certified smoothing pass actually ran on in
# this CI run: Highway runs only the targets the processor has, so the others
# were tested on other machines or not at all.
set -euo pipefail
cd "$(dirname "$0")/.."
build/bin/posterink_tests --gtest_filter=BilateralCertified.RoundingBoundaryPicturesOnEveryTarget |
  grep -E '^certified pass on |PASSED|FAILED'
