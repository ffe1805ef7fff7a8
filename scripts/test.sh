#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite of the project:
# the C++ tests (CTest), the interface's unit tests (Vitest), and the browser, desktop and
# peer tests (node:test). Ends with one line "N passed, N failed" over all suites.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

if [ -z "${ZT_TEST_SESSION:-}" ]; then
  "$here/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
  "$here/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
  # A private session bus (for the secrets store) and a display of our own for the whole run.
  export ZT_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

out="$here/tests/out"
rm -rf "$out"; mkdir -p "$out"

# Display: Xvfb on a free number, stopped when the run ends.
display_num=$((90 + RANDOM % 400))
# No repeat of held keys (-r): a real key tap is a press and a release sent apart, and on a busy
# machine the release can come after the repeat delay; the display would then add presses.
Xvfb ":$display_num" -screen 0 1280x1024x24 -nolisten tcp -r >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
# Secret Service for the secrets tests, unlocked with an empty password.
if command -v gnome-keyring-daemon >/dev/null; then
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
  # A keyring of this run only: entries left by earlier runs (or other worktrees) must not leak in.
  keyring_home="$(mktemp -d)"
  eval "$(printf '\n' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL 2>/dev/null || true
fi
trap 'kill $xvfb_pid 2>/dev/null' EXIT
sleep 0.5

declare -a suites=()
run_suite() {
  local name="$1"; shift
  echo "=== suite: $name ($*)" | cut -c1-200
  "$@"
  local rc=$?
  suites+=("$name:$rc")
  echo "=== suite $name exited $rc"
}

run_suite ctest ctest --test-dir build -j "$(nproc)" --output-on-failure --no-tests=ignore \
  --output-junit "$out/ctest.xml"

run_suite vitest bash -c 'cd ui && npx vitest run --reporter=default --reporter=junit --outputFile.junit="$0"' \
  "$out/vitest.xml"

# Each node:test file runs on its own under a time limit, so a hung peer or browser fails that file
# instead of holding the whole run.
mapfile -t node_tests < <(find ui/tests tests -name '*.test.mjs' -not -path '*/node_modules/*' 2>/dev/null | sort)
i=0
for f in "${node_tests[@]}"; do
  i=$((i + 1))
  run_suite "node-$i" timeout -k 10 600 node --test --test-timeout=300000 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="$out/node-$i.xml" "$f"
done

node scripts/summarize.mjs "$out" "${suites[@]}"
