#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests on both platforms, the benchmarks and the fuzz runs need,
# and touches nothing when they are all there already.
set -euo pipefail

PACKAGES=(
  cmake make g++ googletest libgtest-dev libgmock-dev   # native build and tests
  g++-mingw-w64-x86-64 wine64                           # Windows cross build, run under wine
  libstb-dev libtinyobjloader-dev libassimp-dev assimp-testmodels   # peers and models for tests and benchmarks
  clang libclang-rt-14-dev                              # libFuzzer
  locales-all                                           # a decimal-comma host locale (de_DE) for the tests
)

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
