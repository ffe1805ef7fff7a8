#!/bin/sh
# Regenerates the Office fixtures from their flat sources. Needs LibreOffice (soffice); the
# generated files are committed so the tests never need it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src="$here/data/src"
out="$here/data"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
convert() {
  soffice -env:UserInstallation="file://$profile" --headless --convert-to "$1" --outdir "$out" "$2" >/dev/null
}
for f in "$src"/*.fodt; do convert docx "$f"; done
for f in "$src"/*.fodp; do convert pptx "$f"; done
for f in "$src"/*.fods; do convert xlsx "$f"; done
