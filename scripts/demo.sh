#!/usr/bin/env bash
# The main command: installs what is missing, builds the objimport tool, describes the sample model and draws it.
#
#   scripts/demo.sh [MODEL]      (default: examples/sample.obj)
#
# The build goes to $OBJIMPORTER_DEMO_DIR (default: build-demo/ in the repository); the picture to preview.png in it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# absolute, so that the commands shown run from any directory
MODEL=$(realpath -- "${1:-$ROOT/examples/sample.obj}")
BUILD=$(realpath -m -- "${OBJIMPORTER_DEMO_DIR:-$ROOT/build-demo}")
cd "$ROOT"

# only what the tool needs: the test, benchmark and fuzzing packages are scripts/test.sh's
bash scripts/deps.sh tool

echo "demo: building objimport in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DOBJIMPORTER_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target objimport -j "$(nproc)" >/dev/null
TOOL="$BUILD/bin/objimport"
PICTURE="$BUILD/preview.png"

# run COMMAND...: prints the command as it can be pasted into a shell, then runs it
run() {
  printf '\n$'
  printf ' %q' "$@"
  printf '\n'
  "$@"
}

run "$TOOL" info "$MODEL" --groups
run "$TOOL" render "$MODEL" -o "$PICTURE" --size 800x600
echo
echo "demo: the picture is $PICTURE"
