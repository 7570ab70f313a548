#!/usr/bin/env bash
# Installs what building and testing need, builds, and runs every test.
#   ./test.sh                       the Release build in ./build (or $BUILD_DIR)
#   ./test.sh --sanitize            everything again with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer in ./build-sanitize
#   ./test.sh --sanitize --no-gui   only the Qt-free libraries and vitrel-cli (CI):
#                                   no desktop application, Python module or benchmarks
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

sanitize=0
gui=ON
python=ON
for argument in "$@"; do
  case "$argument" in
    --sanitize) sanitize=1 ;;
    --no-gui) gui=OFF python=OFF ;;
    *) echo "usage: $0 [--sanitize [--no-gui]]" >&2; exit 2 ;;
  esac
done
if [ "$sanitize" -eq 0 ] && [ "$gui" = OFF ]; then
  echo "$0: --no-gui goes with --sanitize" >&2
  exit 2
fi

if [ "$sanitize" -eq 0 ]; then
  DEPS=--test "$root/scripts/build.sh" -DBUILD_TESTING=ON
  cd "${BUILD_DIR:-$root/build}"
  ctest --output-on-failure -j "$(nproc)"
  exit
fi

build_dir="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
# Programs that run during the build (image rendering, test discovery) are not
# under test: their leaks at exit must not stop the build.
ASAN_OPTIONS=detect_leaks=0 DEPS=--test BUILD_DIR="$build_dir" BUILD_TYPE=RelWithDebInfo \
  "$root/scripts/build.sh" -DBUILD_TESTING=ON -DVITREL_SANITIZE=ON -DVITREL_BUILD_GUI="$gui" \
  -DVITREL_BUILD_PYTHON="$python"
cd "$build_dir"
# Any report fails its test. The GUI tests switch leak detection off for
# themselves (tests/CMakeLists.txt): Mesa, Qt and VTK keep allocations to exit.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$(nproc)"
