#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# and runs the unpacked programs and Python module from there with an empty
# home; the desktop entry and metainfo pass their validators and lintian finds
# no errors (its warnings are printed).
# Usage: package_test.sh BUILD_DIR VERSION SAMPLE.xyz
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
sample="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/vitrel_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

depends="$(dpkg-deb -f "$deb" Depends)"
for needed in python3 python3-numpy libhdf5 libtbb libqt6widgets6 libvtk9; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/vitrel usr/bin/vitrel-cli \
            usr/share/vitrel/xparm_ff.txt usr/share/vitrel/nparma_bb.txt usr/share/vitrel/SiO2_sprash.png \
            usr/share/vitrel/icons/open.svg usr/share/vitrel/templates/list_ring/rings.html \
            usr/share/applications/vitrel.desktop usr/share/metainfo/org.vitrel.vitrel.metainfo.xml \
            usr/share/mime/packages/vitrel.xml usr/share/icons/hicolor/scalable/apps/vitrel.svg \
            usr/share/man/man1/vitrel.1.gz usr/share/man/man1/vitrel-cli.1.gz \
            usr/share/bash-completion/completions/vitrel-cli usr/share/doc/vitrel/html/index.html \
            usr/share/doc/vitrel/html/results_file.html usr/share/doc/vitrel/html/api.html \
            usr/lib/python3/dist-packages/vitrelkit/__init__.py; do
  [ -f "$root/$file" ] || fail "not in the package: /$file"
done
ls "$root"/usr/lib/python3/dist-packages/_vitrelkit*.so >/dev/null 2>&1 || fail "not in the package: _vitrelkit"
# Only programs in /usr/bin.
[ "$(ls "$root/usr/bin" | sort | tr '\n' ' ')" = "vitrel vitrel-cli " ] || fail "/usr/bin holds $(ls "$root/usr/bin")"
# The guide is the full one, the vitrelkit reference included.
grep -q 'id="vitrelkit.read"' "$root/usr/share/doc/vitrel/html/api.html" || fail "the user guide lacks the vitrelkit reference"
zcat "$root/usr/share/man/man1/vitrel-cli.1.gz" | grep -q "Exit codes" || fail "the vitrel-cli manual page lacks the exit codes"

export HOME="$work/home"
mkdir -p "$HOME"
unset VITREL_DATA_DIR VITREL_PYTHON
cd "$work"
cp "$sample" model.xyz
bin="$root/usr/bin"
[ "$("$bin/vitrel-cli" --version)" = "vitrel-cli (VITREL) $version" ] || fail "vitrel-cli --version: $("$bin/vitrel-cli" --version)"
[ "$("$bin/vitrel" --version)" = "vitrel (VITREL) $version" ] || fail "vitrel --version: $("$bin/vitrel" --version)"
"$bin/vitrel-cli" info model.xyz >info.log 2>&1 || { cat info.log; fail "vitrel-cli info failed"; }
grep -q "Si" info.log || { cat info.log; fail "vitrel-cli info printed no elements"; }
# The scattering tables are found from /usr/bin through ../share/vitrel.
"$bin/vitrel-cli" pdf model.xyz --out out >pdf.log 2>&1 || { cat pdf.log; fail "vitrel-cli pdf failed"; }
[ -s out_Q.txt ] || fail "no structure factors written"
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import vitrelkit as vk
assert vk.__file__.startswith("'"$root"'"), vk.__file__
atoms = vk.read("model.xyz")
assert len(atoms) > 0
' >py.log 2>&1 || { cat py.log; fail "import vitrelkit from the package failed"; }
[ -z "$(ls -A "$HOME")" ] || fail "the programs wrote into the home directory: $(ls -A "$HOME")"
# The unpacked application opens a structure (writing its results file) with
# its icons and tables from ../share/vitrel, and keeps running.
cp "$sample" shown.xyz
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" --no-splash shown.xyz >gui.log 2>&1 &
  pid=$!
  for _ in $(seq 1 240); do
    [ -f shown.hdf5 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then echo "the application ended early" >&2; exit 1; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  [ -f shown.hdf5 ] || { echo "the application did not open the structure" >&2; exit 1; }
' _ "$bin/vitrel" || { cat gui.log 2>/dev/null; fail "the unpacked application did not start"; }

desktop-file-validate "$root/usr/share/applications/vitrel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/org.vitrel.vitrel.metainfo.xml" ||
  fail "appstreamcli validate"
xmllint --noout "$root/usr/share/mime/packages/vitrel.xml" 2>/dev/null || [ $? -eq 127 ] || fail "MIME XML malformed"

if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >lintian.log 2>&1 || true
  grep '^W:' lintian.log || true
  if grep -q '^E:' lintian.log; then
    cat lintian.log
    fail "lintian reports errors"
  fi
fi
echo "package_test: $(basename "$deb") installs and works from $root"
