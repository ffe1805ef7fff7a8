#!/usr/bin/env bash
# Builds the interface (ui/dist) and the native core with its tests into build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
build_dir="${ZT_BUILD_DIR:-build}"
(cd ui && npm run --silent build)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ZT_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
