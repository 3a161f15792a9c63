#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and touches nothing when they are all there already.
#
#   scripts/deps.sh [tool|package|all]     (default: all)
#
#   tool     building the library and the objimport tool (scripts/demo.sh)
#   package  the tool, plus what the release packages need (scripts/package.sh)
#   all      the package set, plus the tests on both platforms, the benchmarks and the fuzz runs (scripts/test.sh)
set -euo pipefail

TOOL=(cmake make g++ libstb-dev)
PACKAGE=(
  dpkg-dev file          # the .deb files' library dependencies: cpack finds the ELF files with file, then dpkg-shlibdeps
  g++-mingw-w64-x86-64   # the Windows cross build, with windres for the DLLs' version resource
)
ALL=(
  googletest libgtest-dev libgmock-dev                              # tests
  wine64                                                            # Windows tests, run under wine
  libtinyobjloader-dev libassimp-dev assimp-testmodels              # peers and models for tests and benchmarks
  clang libclang-rt-14-dev                                          # libFuzzer
  locales-all                                                       # a decimal-comma host locale (de_DE) for tests
  clang-format                                                      # the layout check
  pkgconf man-db                                                    # the package checks: pkg-config and man -l
)

case "${1:-all}" in
  tool) PACKAGES=("${TOOL[@]}") ;;
  package) PACKAGES=("${TOOL[@]}" "${PACKAGE[@]}") ;;
  all) PACKAGES=("${TOOL[@]}" "${PACKAGE[@]}" "${ALL[@]}") ;;
  *) echo "deps: unknown set '$1' (expected tool, package or all)" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  # dpkg -s also succeeds for removed packages whose configuration is left, so read the status itself
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps: not root and no sudo; install these yourself: ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# a fresh machine may have empty or stale package lists
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y "${missing[@]}"
