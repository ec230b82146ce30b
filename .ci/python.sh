#!/usr/bin/env bash
# The Python package as the README installs it: Debian's packages alone, a
# virtual environment over the system's Python, pip without build isolation;
# then its tests, with the command-line tool as the reference of every byte.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD
jobs=$(nproc)

packages=(cmake g++ pkgconf libhwy-dev libspng-dev libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev
          libheif-dev liblcms2-dev icc-profiles-free python3 python3-dev
          python3-venv python3-pip python3-setuptools python3-pybind11 python3-numpy
          python3-pytest python3-pil python3-tqdm python3-distributed)
# The phone-style photographs' makers, where $POSTERINK_PHONE_PHOTOS names none made.
packages+=(libheif-examples webp imagemagick icc-profiles-free mate-backgrounds libimage-exiftool-perl)
bash .ci/install_missing.sh "${packages[@]}"

echo "== the tool, the tests' reference"
cmake -S . -B build-python -DPOSTERINK_BUILD_TESTS=OFF -DPOSTERINK_BUILD_BENCHMARKS=OFF
cmake --build build-python -j"$jobs" --target posterink_cli

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Debian's own Python, whatever python3 comes first on the PATH.
echo "== pip install --no-build-isolation ./python, in a venv over /usr/bin/python3"
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
# Warnings as errors here, as in the library's own CI builds.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs CMAKE_ARGS="-DPOSTERINK_WERROR=ON" \
  "$scratch/venv/bin/pip" install --no-build-isolation ./python

echo "== pytest"
# Run from outside the source folder, so that the installed package is tested.
status=0
# pipefail: the pipeline fails with pytest's own status.
(cd "$scratch" && POSTERINK_TOOL="$repository/build-python/bin/posterink" \
  "$scratch/venv/bin/python" -m pytest -p no:cacheprovider -rs "$repository/python/tests") \
  | tee "$scratch/pytest.log" || status=$?
if [ "$status" -eq 5 ]; then
  echo "pytest collected no tests"
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
if grep -Eq '[0-9]+ skipped' "$scratch/pytest.log"; then
  echo "a Python test was skipped"
  exit 1
fi
