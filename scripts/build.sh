#!/usr/bin/env bash
# Configures and builds everything into ${BUILD_DIR:-build}, and copies the
# front-end libraries into webapp/vendor.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

if [ -f package.json ]; then
  if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error
  else npm install --no-audit --no-fund --loglevel=error; fi
  [ -f tools/build-webapp.sh ] && bash tools/build-webapp.sh
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build_dir" -j"$(nproc)"
