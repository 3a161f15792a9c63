#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer, asserts kept in),
# replays every kept regression input, then fuzzes every target at once, one process each.
#
#   fuzz/run.sh --ci              about 50 s per target, all in parallel (what scripts/test.sh runs)
#   fuzz/run.sh --long HOURS      HOURS of fuzzing per target, all in parallel
#   fuzz/run.sh --replay          only the regression inputs and the seed corpora
#   fuzz/run.sh --limits [--quick] [CASE...]  time and peak memory of the limit cases (all, or those named) at
#                                 doubling sizes (plain Release build)
#   fuzz/run.sh ... TARGET...     only the named targets (obj_lines mtl binary load numbers)
#
# The build and the growing corpora live in $OBJIMPORTER_FUZZ_DIR (default: build-fuzz/ in the repository), so a
# later run goes on from what earlier runs found. A crash, overread, undefined step, timeout (10 s) or an input
# that takes more than 2 GiB stops its target; the input is left in $OBJIMPORTER_FUZZ_DIR/artifacts/TARGET/ and
# the exit status is non-zero (a --long run goes on past faults and counts them). Keep such an input, once
# fixed, in fuzz/regressions/TARGET/.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${OBJIMPORTER_FUZZ_DIR:-$ROOT/build-fuzz}
ALL_TARGETS=(obj_lines mtl binary load numbers)

mode=ci
seconds=50
quick=
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) mode=ci; seconds=50 ;;
    --long)
      mode=long
      shift
      [ $# -gt 0 ] || { echo "--long needs a number of hours"; exit 2; }
      seconds=$(awk -v h="$1" 'BEGIN { printf "%d", h * 3600 }')
      ;;
    --replay) mode=replay ;;
    --limits) mode=limits ;;
    --quick) quick=--quick ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
# the limit cases are named on their own: none named means all of them, not the fuzz targets
[ ${#targets[@]} -gt 0 ] || [ "$mode" = limits ] || targets=("${ALL_TARGETS[@]}")

max_len() {
  case "$1" in
    numbers) echo 256 ;;
    mtl) echo 8192 ;;
    *) echo 16384 ;;
  esac
}
dict() {
  case "$1" in
    obj_lines) echo "$ROOT/fuzz/obj.dict" ;;
    mtl) echo "$ROOT/fuzz/mtl.dict" ;;
    load) echo "$ROOT/fuzz/load.dict" ;;
    *) echo "" ;;
  esac
}

# build DIR [cmake arguments...]
build() {
  local dir=$1
  shift
  echo "fuzz: building in $dir"
  mkdir -p "$dir"
  if ! cmake -S "$ROOT" -B "$dir" -DOBJIMPORTER_BUILD_FUZZ=ON -DOBJIMPORTER_BUILD_TESTS=OFF \
         -DOBJIMPORTER_BUILD_TOOLS=OFF -DOBJIMPORTER_INSTALL=OFF "$@" >"$dir/configure.log" 2>&1; then
    tail -n 30 "$dir/configure.log"
    exit 1
  fi
  if ! cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1; then
    grep -E 'error' "$dir/build.log" | head -n 20
    tail -n 20 "$dir/build.log"
    exit 1
  fi
}

if [ "$mode" = limits ]; then
  # with the tool, for the render cases
  build "$OUT-limits" -DCMAKE_BUILD_TYPE=Release -DOBJIMPORTER_FUZZ_INSTRUMENT=OFF -DOBJIMPORTER_BUILD_TOOLS=ON
  exec "$OUT-limits/bin/limits_figures" $quick ${targets[@]+"${targets[@]}"}
fi

# the code's asserts stay in: a fuzz input that breaks one is a fault like an overread
build "$OUT" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOBJIMPORTER_ASSERTIONS=ON

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
COMMON=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
status=0

# shared_seeds TARGET: the seeds of TARGET that live in tests/data/, as fuzz/corpus/TARGET.list names them
shared_seeds() {
  local list="$ROOT/fuzz/corpus/$1.list"
  [ -f "$list" ] || return 0
  grep -v -e '^#' -e '^$' "$list" | while IFS= read -r f; do echo "$ROOT/$f"; done
}

# Every kept regression input and every seed, each run once.
for t in "${targets[@]}"; do
  bin="$OUT/bin/fuzz_$t"
  inputs=()
  for dir in "$ROOT/fuzz/regressions/$t" "$ROOT/fuzz/corpus/$t"; do
    [ -d "$dir" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f -print0)
  done
  while IFS= read -r f; do inputs+=("$f"); done < <(shared_seeds "$t")
  [ ${#inputs[@]} -gt 0 ] || continue
  if "$bin" "${COMMON[@]}" "${inputs[@]}" >"$OUT/replay-$t.log" 2>&1; then
    echo "replay $t: ${#inputs[@]} inputs, all pass"
  else
    echo "replay $t: FAILED (see $OUT/replay-$t.log)"
    grep -E 'ERROR|SUMMARY|Running:' "$OUT/replay-$t.log" | tail -n 6
    status=1
  fi
done
[ "$mode" = replay ] && exit $status

echo "fuzz: ${#targets[@]} targets, $seconds s each, in parallel"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$OUT/corpus/$t" "$OUT/artifacts/$t"
  # the shared seeds, copied afresh each run: a fuzzer never gets a directory of tests/data/ to write in
  rm -rf "$OUT/seeds/$t"
  mkdir -p "$OUT/seeds/$t"
  while IFS= read -r f; do cp "$f" "$OUT/seeds/$t/" || status=1; done < <(shared_seeds "$t")
  touch "$OUT/fuzz-$t.start"
  args=("${COMMON[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")"
        -artifact_prefix="$OUT/artifacts/$t/" -print_pcs=0)
  d=$(dict "$t")
  [ -n "$d" ] && args+=(-dict="$d")
  # a long run goes on past a fault, so that one finding does not end hours of search; every faulty input
  # is still written to the artifacts and counted
  [ "$mode" = long ] && args+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # new inputs go to the first directory, the build tree's; the seeds stay as they are
  "$OUT/bin/fuzz_$t" "${args[@]}" "$OUT/corpus/$t" "$ROOT/fuzz/corpus/$t" "$OUT/seeds/$t" >"$OUT/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$OUT/fuzz-$t.log" | grep -Eo '[0-9]+$' | tail -n 1)
  # the fork mode's parent prints no final stats: its last status line counts the runs of all jobs
  [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$OUT/fuzz-$t.log" | tail -n 1 | tr -d '#')
  faults=$(find "$OUT/artifacts/$t" -type f -newer "$OUT/fuzz-$t.start" | wc -l)
  [ "$faults" -gt 0 ] && { result=FAILED; status=1; }
  cov=$(grep -Eo 'cov: [0-9]+' "$OUT/fuzz-$t.log" | tail -n 1)
  printf 'fuzz %-10s %-6s %12s runs  %s  corpus %s files  %s new faulty inputs\n' "$t" "$result" "${runs:-?}" \
    "${cov:-}" "$(find "$OUT/corpus/$t" -type f | wc -l)" "$faults"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|SUMMARY|Test unit written|artifact' "$OUT/fuzz-$t.log" | tail -n 6
    find "$OUT/artifacts/$t" -type f -newer "$OUT/fuzz-$t.start" | head -n 10
  fi
done
exit $status
