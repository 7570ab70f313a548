#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: does nothing (and no `apt-get update`) when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # core libraries
  libeigen3-dev libtbb-dev libfmt-dev libhdf5-dev zlib1g-dev
  gemmi-dev tao-pegtl-dev libstb-dev libsymspg-dev
  libigraph-dev libglpk-dev libplfit-dev
  libqhull-dev nlohmann-json3-dev libssl-dev libkainjow-mustache-dev libcli11-dev
  # GUI
  qt6-base-dev libqt6opengl6-dev qt6-svg-dev qt6-image-formats-plugins
  libvtk9-dev libqcustomplot-dev libgl-dev
  # Python module and its tests
  pybind11-dev python3-dev python3-numpy python3-matplotlib python3-pytest python3-h5py
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils
  imagemagick time hyperfine
  # fuzz targets (scripts/fuzz.sh): clang with libFuzzer
  clang libfuzzer-14-dev
  # renders the PostScript/EPS plot images in their test
  ghostscript
  # typesets the PGF plot images in their test (pgf comes with texlive-pictures)
  texlive-latex-base texlive-pictures
  # benchmark reference only (bench/pdf_reference.py)
  python3-ase
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
