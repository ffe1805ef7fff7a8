#!/usr/bin/env bash
# Builds the interface (ui/dist) and the native core with its tests into build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
build_dir="${ZT_BUILD_DIR:-build}"
(cd ui && npm run --silent build)
# ccache, when present, lets several checkouts of the tree share compiled objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"
  # Debug info names the build folder; without this no other checkout would ever hit.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The development and test build takes the test hooks (stand-in feeds for the desktop tests); a
# release is configured with ZT_TEST_HOOKS=OFF.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ZT_BUILD_TYPE:-RelWithDebInfo}" \
  -DZT_TEST_HOOKS="${ZT_TEST_HOOKS:-ON}" "${launcher[@]}" >/dev/null
# JOBS caps the compile jobs where several builds share one machine.
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
