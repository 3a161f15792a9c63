#!/usr/bin/env bash
# The one benchmark command: builds what it needs, generates the inputs (deterministic, so they are made once and
# kept), runs every measurement in alternating rounds and writes the table and the chart.
#
#   bench/run.sh [--quick] [--size MB] [--runs N] [--jobs N] [--data DIR] [--build DIR] [--out DIR]
#                [--fast-obj DIR] [--rapidobj DIR]
#
#   --quick   the 20 MB inputs instead of the 250 MB ones; results go to the build directory unless --out is given,
#             so that bench/RESULTS.md keeps the full figures
#   --size MB the inputs' size (default 250; 20 with --quick)
#   --runs N  rounds (default 5)
#   --jobs N  build jobs (default: every processor)
#   --data    where the inputs live (default ${TMPDIR:-/tmp}/objimporter-bench; about 1 GB for the full size)
#   --fast-obj DIR  a folder holding fast_obj.h and fast_obj.c (default $FAST_OBJ_DIR); without it the fast_obj
#             rows stay empty. fast_obj has no Debian package: `git clone https://github.com/thisistherk/fast_obj`
#             and point FAST_OBJ_DIR at the clone. The results name its commit when the folder is a git checkout,
#             else a hash of fast_obj.h; FAST_OBJ_NOTE adds a line of your own about it.
#   --rapidobj DIR  a rapidobj checkout, holding include/rapidobj/rapidobj.hpp (default $RAPIDOBJ_DIR); without it
#             the rapidobj rows stay empty: `git clone https://github.com/guybrush77/rapidobj`.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
quick=0
runs=5
data="${TMPDIR:-/tmp}/objimporter-bench"
build="$root/build-bench"
out=""
size=""
jobs=$(nproc)
fast_obj="${FAST_OBJ_DIR:-}"
rapidobj="${RAPIDOBJ_DIR:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs="$2"; shift ;;
    --size) size="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --data) data="$2"; shift ;;
    --build) build="$2"; shift ;;
    --out) out="$2"; shift ;;
    --fast-obj) fast_obj="$2"; shift ;;
    --rapidobj) rapidobj="$2"; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--size MB] [--runs N] [--jobs N] [--data DIR] [--build DIR] [--out DIR]" \
            "[--fast-obj DIR] [--rapidobj DIR]" >&2
       exit 2 ;;
  esac
  shift
done

if [ -z "$size" ]; then
  size=250
  [ "$quick" = 1 ] && size=20
fi
if [ -z "$out" ]; then
  if [ "$quick" = 1 ]; then out="$build/bench-quick"; else out="$here"; fi
fi
mkdir -p "$data" "$out"

# The peers come from Debian; what is missing is installed when this shell may (root, or sudo without a password).
peers=(libtinyobjloader-dev libassimp-dev libopenscenegraph-dev libopenmesh-dev)
missing=()
if command -v dpkg-query >/dev/null; then
  for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
  echo "installing the peers' packages: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}" >&2 ||
    echo "bench/run.sh: could not install ${missing[*]}; their rows stay empty" >&2
fi

if [ -n "$fast_obj" ]; then
  if [ -f "$fast_obj/fast_obj.h" ] && [ -f "$fast_obj/fast_obj.c" ]; then
    fast_obj=$(cd "$fast_obj" && pwd)
  else
    echo "bench/run.sh: no fast_obj.h and fast_obj.c in $fast_obj; the fast_obj rows stay empty" >&2
    fast_obj=""
  fi
fi
if [ -n "$rapidobj" ]; then
  if [ -f "$rapidobj/include/rapidobj/rapidobj.hpp" ]; then
    rapidobj=$(cd "$rapidobj" && pwd)
  else
    echo "bench/run.sh: no include/rapidobj/rapidobj.hpp in $rapidobj; the rapidobj rows stay empty" >&2
    rapidobj=""
  fi
fi

mkdir -p "$build"
# a build dir that once had fast_obj or rapidobj keeps its program after the target is gone
[ -z "$fast_obj" ] && rm -f "$build/bin/bench_fastobj"
[ -z "$rapidobj" ] && rm -f "$build/bin/bench_rapidobj"
log="$build/bench-build.log"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOBJIMPORTER_BUILD_BENCH=ON \
         -DOBJIMPORTER_BUILD_TESTS=OFF -DOBJIMPORTER_BUILD_TOOLS=OFF -DOBJIMPORTER_FAST_OBJ_DIR="$fast_obj" \
         -DOBJIMPORTER_RAPIDOBJ_DIR="$rapidobj" &&
       cmake --build "$build" -j"$jobs"; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "bench/run.sh: the build failed (whole log: $log)" >&2
  exit 1
fi
bin="$build/bin"

# Regenerated only when missing or older than the generator.
inputs=()
for kind in quads triangles; do
  file="$data/$kind-$size.obj"
  if [ ! -s "$file" ] || [ "$bin/generate_obj" -nt "$file" ]; then
    echo "generating $file" >&2
    "$bin/generate_obj" --kind "$kind" --size-mb "$size" --out "$file"
  fi
  case "$kind" in
    quads) label="objects, groups, materials, v/vt/vn, quads and n-gons ($size MiB)" ;;
    triangles) label="scan-like mesh, v and triangles only ($size MiB)" ;;
  esac
  inputs+=(--input "$kind:$label:$file")
done

notes=()
if command -v dpkg-query >/dev/null; then
  v=$(dpkg-query -W -f='${Version}' libtinyobjloader-dev 2>/dev/null || true)
  [ -n "$v" ] && notes+=(--note "tinyobjloader $v (Debian libtinyobjloader-dev)")
  v=$(dpkg-query -W -f='${Version}' libopenmesh-dev 2>/dev/null || true)
  [ -n "$v" ] && notes+=(--note "OpenMesh $v (Debian libopenmesh-dev)")
fi
if [ -n "$fast_obj" ]; then
  if [ -e "$fast_obj/.git" ] && c=$(git -C "$fast_obj" rev-parse --short HEAD 2>/dev/null); then
    notes+=(--note "fast_obj from $fast_obj, commit $c")
  else
    h=$(sha256sum "$fast_obj/fast_obj.h" | cut -c1-12)
    notes+=(--note "fast_obj from $fast_obj (not a git checkout), fast_obj.h sha256 $h...")
  fi
  if [ -n "${FAST_OBJ_NOTE:-}" ]; then notes+=(--note "fast_obj: $FAST_OBJ_NOTE"); fi
fi
if [ -n "$rapidobj" ]; then
  if c=$(git -C "$rapidobj" rev-parse --short HEAD 2>/dev/null); then
    notes+=(--note "rapidobj from $rapidobj, commit $c")
  else
    notes+=(--note "rapidobj from $rapidobj (not a git checkout), rapidobj.hpp sha256 $(sha256sum "$rapidobj/include/rapidobj/rapidobj.hpp" | cut -c1-12)...")
  fi
fi

# What decides the cost of fresh memory: the kernel's huge-page settings, and whether free pages go back to a
# hypervisor (a balloon device that reports free pages lets the host take freed memory back).
thp=/sys/kernel/mm/transparent_hugepage
if [ -r "$thp/enabled" ]; then
  notes+=(--note "Huge pages: enabled \`$(cat "$thp/enabled")\`, defrag \`$(cat "$thp/defrag")\`, khugepaged defrag \`$(cat "$thp/khugepaged/defrag" 2>/dev/null || echo n/a)\`")
fi
balloon="no virtio_balloon driver"
if [ -d /sys/bus/virtio/drivers/virtio_balloon ]; then
  balloon="virtio_balloon bound"
  for dev in /sys/bus/virtio/drivers/virtio_balloon/virtio*; do
    [ -r "$dev/features" ] || continue
    # feature bit 5: free page reporting
    [ "$(cut -c6 "$dev/features")" = 1 ] && balloon="$balloon, free page reporting offered by the device"
  done
fi
pr=/sys/module/page_reporting/parameters
if [ -r "$pr/reported_kib" ]; then
  balloon="$balloon; page reporting: order $(cat "$pr/page_reporting_order" 2>/dev/null || echo ?), delay $(cat "$pr/page_reporting_delay_ms" 2>/dev/null || echo ?) ms, $(cat "$pr/reported_kib") KiB reported since boot"
fi
if [ -r /proc/modules ] && grep -q '^virtio_balloon ' /proc/modules; then balloon="$balloon; virtio_balloon is a module"; fi
notes+=(--note "Free pages to a hypervisor: $balloon")
vm=$(grep -E '^(compact_stall|thp_fault_alloc|thp_fault_fallback|balloon_inflate|balloon_deflate) ' /proc/vmstat 2>/dev/null | tr '\n' ' ')
[ -n "$vm" ] && notes+=(--note "/proc/vmstat before the runs: $vm")
if [ -n "${BENCH_MACHINE_NOTE:-}" ]; then notes+=(--note "$BENCH_MACHINE_NOTE"); fi

if rev=$(git -C "$root" rev-parse --short HEAD 2>/dev/null); then
  dirty=""
  [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- src include 2>/dev/null)" ] &&
    dirty=", with uncommitted changes under src/ or include/"
  notes+=(--note "Source: commit $rev$dirty")
fi

title="Benchmark results"
[ "$quick" = 1 ] && title="Benchmark results (quick: $size MiB inputs)"
"$bin/bench_runner" --bin "$bin" --out "$out" --runs "$runs" --title "$title" "${notes[@]}" "${inputs[@]}"

# The scene's triangulation on one large convex polygon, when that benchmark is built.
if [ -x "$bin/triangulate_bench" ]; then
  echo "running triangulate_bench" >&2
  tri_status=0
  tri_out=$(timeout 600 "$bin/triangulate_bench" 2>&1) || tri_status=$?
  if [ "$tri_status" = 124 ]; then tri_out="$tri_out
(stopped: not finished within 600 s)"
  elif [ "$tri_status" != 0 ]; then tri_out="$tri_out
(exit status $tri_status)"
  fi
  {
    printf '\n## Triangulating one convex polygon of 100,000 corners\n\n```\n%s\n```\n' "$tri_out"
  } >>"$out/RESULTS.md"
  printf '%s\n' "$tri_out"
fi
