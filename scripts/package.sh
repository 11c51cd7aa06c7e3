#!/usr/bin/env bash
# Builds the Debian package tolvastra_<version>_<arch>.deb in the build folder
# ${BUILD_DIR:-build} and prints its path. Sets up and builds first; pass
# --no-build when that build is already done (the package tests do).
# The front-end libraries come from npm at build time; installing the package
# needs neither npm nor the source tree:
#   sudo apt install ./build/tolvastra_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}

if [ "${1:-}" != "--no-build" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi

# dpkg-shlibdeps works out the library dependencies from the binaries.
rm -f "$BUILD_DIR"/tolvastra_*.deb
(cd "$BUILD_DIR" && cpack -G DEB --config CPackConfig.cmake >cpack.log) || {
  cat "$BUILD_DIR/cpack.log" >&2
  echo "package: cpack failed" >&2
  exit 1
}
(cd "$BUILD_DIR" && ls "$PWD"/tolvastra_*.deb)
