#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in their own build
# folder (build-fuzz) and runs each for the given number of seconds. Corpora,
# logs and crashing inputs stay in build-fuzz/fuzz/ (never in git). A target is
# restarted after a crash until its time is spent, so a run saves several
# crashing inputs; the script fails when one was found, naming the files.
# See tests/fuzz/README.md.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mapfile -t all_targets < <(grep -E '^[a-z0-9_]+$' "$root/tests/fuzz/fuzz_targets.txt")
[ ${#all_targets[@]} -gt 0 ] || { echo "fuzz: no targets in tests/fuzz/fuzz_targets.txt" >&2; exit 2; }

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz: unknown target '$t' (one of: ${all_targets[*]})" >&2; exit 2; }
done

"$root/scripts/install-deps.sh" --test --fuzz
build_dir="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVITREL_FUZZ=ON -DVITREL_BUILD_GUI=OFF \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build_dir" --target $(printf '%s_fuzzer ' "${targets[@]}") -j "${JOBS:-$(nproc)}"

work="$build_dir/fuzz"
data="$root/tests/data"

# Seeds: the small structure files of the repository, by reader.
make_seeds() {
  local target="$1" dir="$work/seeds/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  case "$target" in
    xyz)
      cp "$data"/*.xyz "$dir"/
      find "$root/data/structures" -name '*.xyz' -size -64k -exec cp {} "$dir"/ \;
      ;;
    exyz)
      cp "$data"/*.exyz "$dir"/
      grep -l 'Lattice=' "$data"/*.xyz | xargs -r cp -t "$dir"/
      ;;
    cfg)
      # Each cfg alone, and with an element file after the separator line.
      for cfg in "$data"/*.cfg; do
        name="$(basename "$cfg" .cfg)"
        cp "$cfg" "$dir/$name.cfg"
        elm="${cfg%.cfg}.elm"
        { cat "$cfg"; printf '\n=== elm ===\n'; if [ -f "$elm" ]; then cat "$elm"; else printf 'Si\nO\n'; fi; } \
          > "$dir/$name-with-elm.cfg"
      done
      ;;
    cif) cp "$data"/*.cif "$dir"/ ;;
    lammps_dump) cp "$data"/*.lammpstrj "$dir"/ ;;
    lammps_data) cp "$data"/*.data "$dir"/ ;;
    rmc6f) cp "$data"/*.rmc6f "$dir"/ ;;
    poscar) cp "$data"/*.poscar "$dir"/ ;;
    xdatcar) cp "$data"/*.xdatcar "$dir"/ ;;
    compressed)
      # A format byte (0 gzip, 1 bzip2, 2 xz), then the packed small xyz files.
      for f in "$data"/two_frames.xyz "$data"/cube10_three_atoms.xyz; do
        name="$(basename "$f" .xyz)"
        { printf '\000'; gzip -c "$f"; } > "$dir/$name.gz"
        { printf '\001'; bzip2 -c "$f"; } > "$dir/$name.bz2"
        { printf '\002'; xz -c "$f"; } > "$dir/$name.xz"
      done
      ;;
    measured_curve) cp "$data"/measured/* "$dir"/ ;;
    frame_file) : > "$dir/template" ;;  # the valid template file unchanged
    discretization_cache)
      printf '\000\004' > "$dir/cube-valid"       # the right shape, valid values
      printf '\001\010\002' > "$dir/orthorhombic-off" # one extent off by one
      ;;
    results)
      : > "$dir/template"          # the valid template file unchanged
      printf '\001' > "$dir/empty"  # an empty HDF5 file
      # rings_guttman/indexes as i64 (1, 2) holding 7 and -1
      printf '\000\000\003\000\000\003\002\001\002\000\000\007\377' > "$dir/ring-indexes"
      # attribute number of domains as the largest i64
      printf '\000\005\004\001\003\000\003\377\377\377\377\377\377\377\177' > "$dir/domain-number"
      ;;
  esac
}

# Scratch folders of fuzz processes that died with a crash.
for scratch in /dev/shm/vitrel-fuzz-* "${TMPDIR:-/tmp}"/vitrel-fuzz-*; do
  [ -d "$scratch" ] || continue
  pid="${scratch##*-}"
  [ -d "/proc/$pid" ] || rm -rf "$scratch"
done

stamp="$work/.run-start"
mkdir -p "$work/logs"
touch "$stamp"
failed=()
for t in "${targets[@]}"; do
  make_seeds "$t"
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1
           -artifact_prefix="$work/artifacts/$t/")
  dict="$root/tests/fuzz/dictionaries/$t.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  # A results input is a program of operations of 5 to 40 bytes each; let it be
  # long from the start instead of growing from a few bytes.
  [ "$t" = results ] || [ "$t" = frame_file ] && options+=(-max_len=1024 -len_control=0)
  echo "fuzz: $t for ${seconds}s (log: $work/logs/$t.log)"
  : >"$work/logs/$t.log"
  # libFuzzer stops at the first crash; start it again until the time is
  # spent (at most 20 crashes per target), so one run collects several.
  end=$((SECONDS + seconds))
  for _ in $(seq 20); do
    left=$((end - SECONDS))
    [ "$left" -gt 0 ] || break
    if "$build_dir/bin/${t}_fuzzer" "${options[@]}" -max_total_time="$left" \
         "$work/corpus/$t" "$work/seeds/$t" "$root/tests/fuzz/regressions/$t" >>"$work/logs/$t.log" 2>&1; then
      break
    fi
  done
  new=$(find "$work/artifacts/$t" -type f -newer "$stamp" | sort)
  if [ -n "$new" ]; then
    failed+=("$t")
    echo "fuzz: $t crashed; inputs saved:"
    echo "$new" | sed 's/^/  /'
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; reproduce one with $build_dir/bin/<target>_fuzzer <file>" >&2
  exit 1
fi
echo "fuzz: no crashes"
