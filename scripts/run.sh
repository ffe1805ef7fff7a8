#!/usr/bin/env bash
# Sets everything up, builds and starts the editor.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "$here/build/zentrove" "$@"
