#!/usr/bin/env bash
# Installs a build into an empty prefix and runs the installed programs from
# another directory with an empty home: the command-line tool computes and
# saves a PDF with the installed scattering tables and leaves the home alone,
# and the application opens a structure under Xvfb and keeps running.
# Usage: install_test.sh BUILD_DIR SAMPLE.xyz
set -euo pipefail
build="$1"
sample="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vitrel bin/vitrel-cli share/vitrel/xparm_ff.txt share/vitrel/nparma_bb.txt \
            share/vitrel/SiO2_sprash.png share/vitrel/icons/open.svg share/vitrel/icons/vdw.png \
            share/vitrel/templates/list_ring/rings.html share/vitrel/templates/list_cavity/cavity.html; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done

export HOME="$work/home"
mkdir -p "$HOME"
unset VITREL_DATA_DIR VITREL_PYTHON
cd "$work"

cp "$sample" model.xyz
"$prefix/bin/vitrel-cli" pdf model.xyz --out out --save >cli.log 2>&1 || { cat cli.log; fail "vitrel-cli pdf failed"; }
[ -s out_Q.txt ] && [ -s out_r.txt ] || fail "no text exports"
[ -f model.hdf5 ] || fail "no results file"
[ -z "$(ls -A "$HOME")" ] || fail "the command line wrote into the home directory: $(ls -A "$HOME")"
# The installed Python module imports from the prefix's dist-packages and
# finds its own copy of the scattering tables.
pyver="$(/usr/bin/python3 -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')"
site="$prefix/lib/python$pyver/dist-packages"
[ -f "$site/vitrelkit/data/xparm_ff.txt" ] || fail "not installed: vitrelkit with its tables"
PYTHONPATH="$site" /usr/bin/python3 -c '
import vitrelkit as vk
atoms = vk.read("model.xyz")
pdf = vk.PDFAnalysis(atoms, dr=0.1)
pdf.run()
assert pdf.sq_xray is not None and len(pdf.r) > 10
' >py.log 2>&1 || { cat py.log; fail "the installed vitrelkit does not work"; }

# The tables come from the installed copy: emptied, the same run fails.
: >"$prefix/share/vitrel/xparm_ff.txt"
if "$prefix/bin/vitrel-cli" pdf model.xyz --out broken >broken.log 2>&1; then
  fail "the installed X-ray table was not the one read"
fi

# The application opens the structure (it writes its results file) and is
# still running a moment later.
cp "$sample" shown.xyz
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" --no-splash shown.xyz >gui.log 2>&1 &
  pid=$!
  for _ in $(seq 1 240); do
    [ -f shown.hdf5 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  sleep 2
  if ! kill -0 "$pid" 2>/dev/null; then echo "the application ended early" >&2; exit 1; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  [ -f shown.hdf5 ] || { echo "the application did not open the structure" >&2; exit 1; }
' _ "$prefix/bin/vitrel" || { cat gui.log 2>/dev/null; fail "the installed application did not start"; }
echo "install_test: installed programs work from $prefix"
