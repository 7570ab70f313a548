#!/usr/bin/env bash
# Installs what is missing, builds, and shows a structure file
# (the bundled a-SiO2 sample when none is given).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/build.sh" >&2
file="${1:-$root/data/structures/a-SiO2_8268_mbuild.xyz}"
exec "${BUILD_DIR:-$root/build}/bin/vitrel-cli" info "$file"
