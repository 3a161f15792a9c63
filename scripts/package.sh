#!/usr/bin/env bash
# Makes the release packages: on Linux objimporter_VERSION_ARCH.deb (the libraries, headers, CMake package and
# pkg-config file) and objimport_VERSION_ARCH.deb (the tool and its man page); for Windows
# ObjImporter-VERSION-win64.zip (cross-built with mingw-w64). Installs missing Debian packages first. The test
# suite makes the .deb files with this script and checks them (ReleasePackage.* in ctest, the package step of
# scripts/test.sh).
#
#   scripts/package.sh [linux] [windows]    (no argument: both)
#
# Build trees go to $OBJIMPORTER_PACKAGE_DIR (default: build-package/ in the repository), which also receives
# the packages.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
OUT=${OBJIMPORTER_PACKAGE_DIR:-$ROOT/build-package}
JOBS=${OBJIMPORTER_JOBS:-$(nproc)}

if [ $# -eq 0 ]; then
  set -- linux windows
fi
for platform in "$@"; do
  case "$platform" in
    linux | windows) ;;
    *) echo "package: unknown platform '$platform' (expected linux or windows)" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh package
mkdir -p "$OUT"

# package PLATFORM [cmake arguments...]
package() {
  local platform=$1 dir="$OUT/$1"
  shift
  echo "package: $platform, building in $dir"
  # a tree of its own, so that nothing of an earlier configuration (a sanitizer, another compiler) is shipped
  rm -rf "$dir"
  if ! cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOBJIMPORTER_BUILD_TESTS=OFF "$@" \
         >"$dir.configure.log" 2>&1; then
    tail -n 30 "$dir.configure.log"
    return 1
  fi
  if ! cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1; then
    grep -E 'error' "$dir.build.log" | head -n 20
    tail -n 20 "$dir.build.log"
    return 1
  fi
  if ! (cd "$dir" && cpack -B "$OUT" >"$dir.cpack.log" 2>&1); then
    tail -n 30 "$dir.cpack.log"
    return 1
  fi
  grep -E '^CPack: - package: ' "$dir.cpack.log" | sed -E 's/^CPack: - package: (.*) generated\./package: \1/'
}

for platform in "$@"; do
  case "$platform" in
    linux)
      # a .deb installs to /usr, with the libraries, the CMake package and the pkg-config file in Debian's
      # multiarch directory
      package linux -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ;;
    windows) package windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" ;;
  esac
done
rm -rf "$OUT/_CPack_Packages"
