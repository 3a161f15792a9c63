#!/usr/bin/env bash
# Batch packing: `objimport pack DIR --out OUT -j N` on a directory of generated models, on 1 thread and on more,
# each run a whole process writing into an empty output tree; the rounds alternate the thread counts and the
# figures are medians. Prints a Markdown section (for bench/RESULTS.md) with the speed-up over one thread.
#
#   bench/pack_batch.sh [--models N] [--size-mb M] [--runs R] [--jobs "1 4 16"] [--data DIR] [--build DIR]
#
#   --models  how many models (default 200), half quads with v/vt/vn and materials, half triangle meshes
#   --size-mb each model's size (default 1)
#   --jobs    the thread counts to compare (default: 1, 4 and the number of cores)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
models=200
size_mb=1
runs=5
cores=$(nproc)
jobs="1 4 $cores"
data="${TMPDIR:-/tmp}/objimporter-pack-bench"
build="$root/build-pack-bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --models) models="$2"; shift ;;
    --size-mb) size_mb="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --data) data="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: bench/pack_batch.sh [--models N] [--size-mb M] [--runs R] [--jobs LIST] [--data DIR] [--build DIR]" >&2
       exit 2 ;;
  esac
  shift
done

mkdir -p "$build"
log="$build/pack-bench-build.log"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOBJIMPORTER_BUILD_BENCH=ON \
         -DOBJIMPORTER_BUILD_TESTS=OFF -DOBJIMPORTER_BUILD_TOOLS=ON &&
       cmake --build "$build" -j"$cores" --target objimport generate_obj; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "bench/pack_batch.sh: the build failed (whole log: $log)" >&2
  exit 1
fi
bin="$build/bin"

# The models are deterministic: made once, again only when missing or older than the generator.
in="$data/models-$models-$size_mb"
mkdir -p "$in"
for ((i = 0; i < models; i++)); do
  kind=quads
  [ $((i % 2)) = 1 ] && kind=triangles
  file="$in/group$((i % 10))/model$i.obj"
  if [ ! -s "$file" ] || [ "$bin/generate_obj" -nt "$file" ]; then
    mkdir -p "$(dirname "$file")"
    "$bin/generate_obj" --kind "$kind" --size-mb "$size_mb" --seed "$((i + 1))" --out "$file"
  fi
done
input_mb=$(du -sm --apparent-size "$in" | cut -f1)

out="$build/pack-bench-out"
times="$build/pack-bench-times"
rm -rf "$times"
mkdir -p "$times"
# one run: wall seconds and peak resident KiB
run_once() {
  rm -rf "$out"
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$times/rss" "$bin/objimport" pack "$in" --out "$out" -j "$1" --no-progress >/dev/null
  local end=$EPOCHREALTIME
  echo "$start $end $(cat "$times/rss")" | awk '{ printf "%.4f %d\n", $2 - $1, $3 }' >>"$times/j$1"
}
for j in $jobs; do run_once "$j" >/dev/null; : >"$times/j$j"; done # warm-up: the inputs into the page cache
for ((r = 0; r < runs; r++)); do
  order=($jobs)
  n=${#order[@]}
  for ((k = 0; k < n; k++)); do run_once "${order[$(((k + r) % n))]}"; done
done
packed=$(find "$out" -name '*.bin' | wc -l)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
base=$(cut -d' ' -f1 "$times/j1" | median)
echo "## Batch packing: $models models of $size_mb MiB ($input_mb MiB of OBJ and MTL text), \`objimport pack DIR --out OUT -j N\`"
echo
echo "Each run a whole process into an empty output tree; medians of $runs alternating rounds; $packed binary models"
echo "written per run. $cores cores, $(uname -sr), $(date -u +%Y-%m-%d)."
echo
echo "| threads | wall time | models/s | peak memory | speed-up over 1 thread |"
echo "|---:|---:|---:|---:|---:|"
for j in $jobs; do
  t=$(cut -d' ' -f1 "$times/j$j" | median)
  rss=$(cut -d' ' -f2 "$times/j$j" | median)
  awk -v j="$j" -v t="$t" -v rss="$rss" -v base="$base" -v m="$models" \
    'BEGIN { printf "| %d | %.2f s | %.0f | %.0f MiB | %.2fx |\n", j, t, m / t, rss / 1024, base / t }'
done
