#!/usr/bin/env bash
# Copies the front-end libraries the pages use from node_modules into
# webapp/vendor/ (git-ignored). Names are lower case: the scheme handler
# serves only lower-case extensions and we keep whole names lower case too.
set -euo pipefail
cd "$(dirname "$0")/.."

src=node_modules/uplot/dist
if [ ! -f "$src/uPlot.esm.js" ]; then
  echo "build-webapp: $src is missing; run 'npm ci' (or 'npm install') first" >&2
  exit 1
fi

vendor=webapp/vendor
mkdir -p "$vendor"
cp "$src/uPlot.esm.js" "$vendor/uplot.esm.js"
cp "$src/uPlot.min.css" "$vendor/uplot.min.css"
cp node_modules/uplot/LICENSE "$vendor/uplot-license.txt" 2>/dev/null || true
echo "build-webapp: copied uPlot into $vendor"
