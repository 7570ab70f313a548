#!/usr/bin/env bash
# Installs what is missing, configures and builds the project in ./build
# (Release unless BUILD_TYPE says otherwise). Arguments are passed on to cmake's
# configure step. DEPS names the extra package groups of install-deps.sh
# (e.g. "--test"); TARGETS limits the build to some targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck disable=SC2086 # DEPS and TARGETS are word lists
"$root/scripts/install-deps.sh" ${DEPS:-}
build_dir="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DPython_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
targets=()
for target in ${TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" "${targets[@]}" -j "${JOBS:-$(nproc)}"
