#!/usr/bin/env bash
# Installs what building and running need, builds the desktop application,
# vitrel-cli and the vitrelkit module its console uses (no tests), and starts
# the desktop application on structure files. Without
# a file it opens a copy of the bundled a-SiO2 sample kept in ~/.riredur/samples,
# so its results file is written there and not into the source tree.
# Usage: ./run.sh [--no-splash] [file ...]
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
TARGETS="vitrel vitrel-cli vitrelkit" "$root/scripts/build.sh" -DBUILD_TESTING=OFF >&2
options=()
files=()
for argument in "$@"; do
  case "$argument" in
    --no-splash) options+=("$argument") ;;
    *) files+=("$argument") ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then
  samples="$HOME/.riredur/samples"
  mkdir -p "$samples"
  sample="$samples/a-SiO2_8268_mbuild.xyz"
  [ -f "$sample" ] || cp "$root/data/structures/a-SiO2_8268_mbuild.xyz" "$sample"
  files=("$sample")
fi
exec "${BUILD_DIR:-$root/build}/bin/vitrel" "${options[@]}" "${files[@]}"
