#!/usr/bin/env bash
# Checks that every include in src/ goes down a floor (scripts/check_floors.sh) and the layout of every C++ file
# (clang-format), then builds and runs every test: on Linux (Release, then AddressSanitizer + UndefinedBehaviorSanitizer, then
# ThreadSanitizer) and on Windows (cross-built with mingw-w64, run under wine; then again with every load on four
# threads), each suite including the installed-package check; then, once, the release packages' test (ctest label "package") from the Linux and the
# Windows tree; then the bounded fuzz runs when they exist. Installs missing Debian packages first.
#
#   scripts/test.sh [floors] [format] [linux] [sanitize] [tsan] [windows] [windows-threads] [package] [fuzz]
#   (no argument: all)
#
# format runs the floors check first; floors alone runs only that.
#
# Build trees go to $OBJIMPORTER_TEST_DIR (default: build-test/ in the repository) and are reused when present.
# Builds and ctest run $OBJIMPORTER_TEST_JOBS jobs at once (default: one per processor).
# The last line printed is "N passed, N failed, N skipped" over all suites (a test that skips itself, or a
# disabled one, counts as skipped, not passed); the exit status is non-zero on any failure.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=${OBJIMPORTER_TEST_JOBS:-$(nproc)}
OUT=${OBJIMPORTER_TEST_DIR:-$ROOT/build-test}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
mkdir -p "$OUT"

if [ $# -eq 0 ]; then
  set -- format linux sanitize tsan windows windows-threads package fuzz
fi

bash scripts/deps.sh all || { echo "deps: failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }

TOTAL_PASSED=0
TOTAL_FAILED=0
TOTAL_SKIPPED=0
SUMMARY=()

note() { printf '\n=== %s\n' "$*"; }

# record SUITE PASSED FAILED SKIPPED [DETAIL]
record() {
  TOTAL_PASSED=$((TOTAL_PASSED + $2))
  TOTAL_FAILED=$((TOTAL_FAILED + $3))
  TOTAL_SKIPPED=$((TOTAL_SKIPPED + $4))
  SUMMARY+=("$(printf '%-15s %5d passed, %5d failed, %5d skipped  %s' "$1" "$2" "$3" "$4" "${5:-}")")
}

# Runs a step with its output in a log; on failure the log's tail is shown.
quiet() {
  local log=$1
  shift
  if "$@" >"$log" 2>&1; then
    return 0
  fi
  echo "--- failed: $*"
  # with parallel jobs the first error is rarely among the last lines
  echo "--- errors and warnings in $log:"
  grep -E 'error|warning' "$log" | head -n 40
  echo "--- last lines of $log:"
  tail -n 30 "$log"
  return 1
}

# configure_build SUITE DIR [cmake arguments...]: fails, with the failure recorded, when the tree is not built
configure_build() {
  local suite=$1 dir=$2
  shift 2
  note "$suite: configure and build in $dir"
  local start=$SECONDS
  if ! quiet "$dir.configure.log" cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
         -DOBJIMPORTER_WARNINGS_AS_ERRORS=ON "$@"; then
    record "$suite" 0 1 0 "configure failed"
    return 1
  fi
  if ! quiet "$dir.build.log" cmake --build "$dir" -j "$JOBS"; then
    record "$suite" 0 1 0 "build failed"
    return 1
  fi
  echo "built in $((SECONDS - start)) s"
}

# configure_build_test SUITE DIR [cmake arguments...]
configure_build_test() {
  local start=$SECONDS
  configure_build "$@" || return
  # the release packages are the package step's, once per run
  run_ctest "$1" "$2" "$2.ctest.log" "$start" -LE package
}

# run_ctest SUITE DIR LOG START [ctest arguments...]
run_ctest() {
  local suite=$1 dir=$2 log=$3 start=$4
  shift 4
  note "$suite: ctest $*"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure ${CTEST_RETRY:+--repeat "$CTEST_RETRY"} "$@" 2>&1 | tee "$log"
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    record "$suite" 0 1 0 "ctest gave no result"
    return
  fi
  local failed total skipped disabled
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  # ctest counts a skipped test among the passed ones and leaves disabled ones out of the total; its status
  # line names both
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: .*\*\*\*Skipped' "$log")
  disabled=$(grep -cE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: .*\*\*\*Not Run \(Disabled\)' "$log")
  record "$suite" $((total - failed - skipped)) "$failed" $((skipped + disabled)) "($((SECONDS - start)) s)"
}

LINUX_ARGS=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
WINDOWS_ARGS=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE")

run_linux() {
  configure_build_test linux "$OUT/linux" "${LINUX_ARGS[@]}"
}

run_sanitize() {
  # gcc's sanitizers, and the code's asserts; any report or failed assert fails the test that caused it
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  configure_build_test sanitize "$OUT/sanitize" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DOBJIMPORTER_SANITIZE=ON -DOBJIMPORTER_ASSERTIONS=ON -DOBJIMPORTER_WARNINGS_AS_ERRORS=OFF
  unset ASAN_OPTIONS UBSAN_OPTIONS
}

run_tsan() {
  # every test, the loads on several threads among them, and every load of the facade on four threads with its
  # text in small pieces; a race report fails the test that caused it
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  configure_build_test tsan "$OUT/tsan" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DOBJIMPORTER_TSAN=ON -DOBJIMPORTER_TEST_LOAD_THREADS=4 -DOBJIMPORTER_TEST_PIECE_BYTES=512
  unset TSAN_OPTIONS
}

stop_wine() {
  # only the server of our own prefix, with the programs it serves
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    "$WINESERVER" -k </dev/null >/dev/null 2>&1
    "$WINESERVER" -w </dev/null >/dev/null 2>&1
  fi
}

start_wine() {
  # A prefix of our own: its server is ours to keep up and to stop, and no other wine user is touched.
  export WINEPREFIX="$OUT/wineprefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX" # the server needs the directory
  # A persistent server spares every test program wine's start-up; test discovery already runs during the build.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  trap stop_wine EXIT
  # wine's background services start with the first program of a server and inherit its output; started here,
  # they hold a log file open, not the pipe of a test that ctest waits on
  [ -f "$WINEPREFIX/system.reg" ] || note "windows: creating the wine prefix"
  "$WINE" wineboot -i </dev/null >"$OUT/wineprefix.log" 2>&1 || true
}

end_wine() {
  stop_wine
  trap - EXIT
  unset WINEPREFIX
}

# Under wine a test program now and then ends at once with no output and a failure, before any test has run
# (seen once in a fresh prefix, not again in about 900 runs); such a test gets one more run, and one that fails
# twice fails the suite. The first failure stays in the log.
WINE_CTEST_RETRY=until-pass:2

run_windows() {
  start_wine
  CTEST_RETRY=$WINE_CTEST_RETRY configure_build_test windows "$OUT/windows" "${WINDOWS_ARGS[@]}"
  end_wine
}

run_windows_threads() {
  # the Windows suite again with every load of the facade on four threads and its text in small pieces, in a
  # tree of its own: the package step takes the Windows tree as shipped
  start_wine
  CTEST_RETRY=$WINE_CTEST_RETRY configure_build_test windows-threads "$OUT/windows-threads" "${WINDOWS_ARGS[@]}" \
      -DOBJIMPORTER_TEST_LOAD_THREADS=4 -DOBJIMPORTER_TEST_PIECE_BYTES=512
  end_wine
}

run_package() {
  # From the suites' own trees, built here when this run has not: the .deb files from the Linux one, the zip
  # (run under wine) from the Windows one.
  local start=$SECONDS
  configure_build package-deb "$OUT/linux" "${LINUX_ARGS[@]}" &&
    run_ctest package-deb "$OUT/linux" "$OUT/linux.package.ctest.log" "$start" -L package
  start=$SECONDS
  start_wine
  configure_build package-zip "$OUT/windows" "${WINDOWS_ARGS[@]}" &&
    run_ctest package-zip "$OUT/windows" "$OUT/windows.package.ctest.log" "$start" -L package
  end_wine
}

run_fuzz() {
  if [ ! -f fuzz/run.sh ]; then
    echo "fuzz: fuzz/run.sh not present, skipped"
    return
  fi
  note "fuzz: bounded runs"
  local start=$SECONDS
  if bash fuzz/run.sh --ci; then
    record fuzz 1 0 0 "($((SECONDS - start)) s)"
  else
    record fuzz 0 1 0 "fuzz/run.sh --ci failed"
  fi
}

run_floors() {
  # the folders' one-way includes, as the table in CONTRIBUTING.md gives them
  note "floors: includes in src/"
  if bash scripts/check_floors.sh "$ROOT"; then
    record floors 1 0 0 "(every include goes down a floor)"
  else
    record floors 0 1 0 "(an include reaches its own floor or above)"
  fi
}

run_format() {
  run_floors
  # every tracked C++ file as .clang-format lays it out
  note "format: clang-format check"
  local files=() bad=()
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  local f
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -eq 0 ]; then
    record format 1 0 0 "(${#files[@]} files laid out as .clang-format says)"
  else
    printf 'not formatted (run clang-format -i on it): %s\n' "${bad[@]}"
    record format 0 1 0 "(${#bad[@]} of ${#files[@]} files clang-format would change)"
  fi
}

for step in "$@"; do
  case "$step" in
    floors | format | linux | sanitize | tsan | windows | package | fuzz) "run_$step" ;;
    windows-threads) run_windows_threads ;;
    *) echo "unknown step: $step (expected floors, format, linux, sanitize, tsan, windows, windows-threads, package or fuzz)"
       record "$step" 0 1 0 "unknown step" ;;
  esac
done

note "summary ($SECONDS s)"
for s in "${SUMMARY[@]}"; do
  echo "$s"
done
echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed, $TOTAL_SKIPPED skipped"
[ "$TOTAL_FAILED" -eq 0 ] && [ ${#SUMMARY[@]} -gt 0 ]
