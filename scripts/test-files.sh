#!/usr/bin/env bash
# Runs chosen node:test files (browser, desktop, peer tests) the way the full run does: under a
# private session bus, an unlocked keyring and an X display of their own. No set-up, no build.
#   bash scripts/test-files.sh tests/e2e/app.test.mjs ui/tests/engine/smoke.test.mjs
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
[ $# -gt 0 ] || { echo "usage: $0 FILE.test.mjs..."; exit 2; }
if [ -z "${ZT_TEST_SESSION:-}" ]; then
  export ZT_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
mkdir -p "$here/tests/out"
display_num=$((500 + RANDOM % 400))
# No repeat of held keys (-r): a real key tap is a press and a release sent apart, and on a busy
# machine the release can come after the repeat delay; the display would then add presses.
Xvfb ":$display_num" -screen 0 1280x1024x24 -nolisten tcp -r >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
if command -v gnome-keyring-daemon >/dev/null; then
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
  # A keyring of this run only: entries left by earlier runs (or other worktrees) must not leak in.
  keyring_home="$(mktemp -d)"
  eval "$(printf '\n' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
fi
trap 'kill $xvfb_pid 2>/dev/null' EXIT
sleep 0.5
# One file at a time, as in the full run: the desktop tests that type and drag with real X events
# need the display's focus and pointer to themselves.
node --test --test-concurrency=1 --test-timeout=300000 --test-reporter=spec "$@"
