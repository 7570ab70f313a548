#!/usr/bin/env bash
# Installs the Debian packages the project needs, by purpose:
#   scripts/install-deps.sh           building and running (./run.sh)
#   scripts/install-deps.sh --test    also the test tools (./test.sh)
#   scripts/install-deps.sh --fuzz    also clang with libFuzzer (scripts/fuzz.sh)
#   scripts/install-deps.sh --bench   also the benchmarks' reference tools (bench/README.md)
# Options combine. Idempotent: does nothing (and no `apt-get update`) when all
# are present.
set -euo pipefail

build=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # libraries
  libeigen3-dev libtbb-dev libfmt-dev libhdf5-dev zlib1g-dev
  # compressed structure files (.gz, .bz2, .xz)
  libbz2-dev liblzma-dev
  gemmi-dev tao-pegtl-dev libstb-dev libsymspg-dev
  nlohmann-json3-dev libcli11-dev
  # deflate of the results file's large datasets on all cores
  libdeflate-dev
  # desktop application
  qt6-base-dev libqt6opengl6-dev qt6-svg-dev qt6-image-formats-plugins
  libvtk9-dev libqcustomplot-dev libgl-dev
  # list browser pages from HTML templates
  libkainjow-mustache-dev
  # draws `vitrel-cli pdf --plot` images
  python3 python3-matplotlib
  # the vitrelkit module and the console's embedded interpreter (numpy at run time)
  pybind11-dev python3-dev python3-numpy
  # SHA-256 names of the calculation cache
  libssl-dev
  # `vitrel-cli batch` under mpirun (optional at build time: found -> built)
  libopenmpi-dev openmpi-bin
  # radical Voronoi tessellation (per-atom volumes)
  voro++-dev
  # manual pages of both programs, generated from their --help at build time
  help2man
  # the HTML user guide and vitrelkit reference (Help > User guide)
  python3-sphinx
)
test=(
  # unit tests and the independent ring oracle
  googletest libgtest-dev libgmock-dev libigraph-dev libglpk-dev libplfit-dev
  # the window's tests run on a virtual X server; a window manager there shows
  # title bars in screenshots as users see them
  xvfb xauth openbox
  # command-line tests and results files read back outside the program
  python3-pytest python3-numpy python3-h5py
  # voro++'s own command-line program, the reference of the Voronoi volume tests
  voro++
  # renders the PostScript/EPS plot images in their test
  ghostscript
  # typesets the PGF plot images in their test (pgf comes with texlive-pictures)
  texlive-latex-base texlive-pictures
  # structure files written by the real programs (LAMMPS dump/data, ASE's rmc6f/POSCAR/XDATCAR)
  lammps python3-ase
  # the Debian package (cpack -G DEB, shared-library dependencies) and its checks
  dpkg-dev desktop-file-utils appstream lintian
  # the stubs' check against the module (stubtest)
  python3-mypy
)
fuzz=(clang libfuzzer-14-dev)
bench=(
  # wall time and peak memory of whole runs
  time hyperfine
  # reference implementations (bench/pdf_reference.py, bench/cavity_reference.py)
  python3-numpy python3-ase python3-scipy
)

packages=("${build[@]}")
for argument in "$@"; do
  case "$argument" in
    --test) packages+=("${test[@]}") ;;
    --fuzz) packages+=("${fuzz[@]}") ;;
    --bench) packages+=("${bench[@]}") ;;
    *) echo "usage: $0 [--test] [--fuzz] [--bench]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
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
