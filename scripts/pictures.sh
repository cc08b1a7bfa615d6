#!/usr/bin/env bash
# Remakes the README's pictures from the Linux build: the demo render
# (scripts/demo.sh, run first when its files are missing) plotted, and
# Tarnwick at its defaults measured on the full grid. Only the PNG files are
# kept, in docs/pictures/; their tables are left in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/linux/bin
[ -f demo/demo-input.wav ] && [ -f demo/demo-output.wav ] || bash scripts/demo.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/tarnwick" plot demo/demo-input.wav demo/demo-output.wav -o "$work/demo-plot.png"
# Named by a relative path, so that the picture's title holds no folder of this machine.
"$bin/tarnwick" measure --plugin "$bin/Tarnwick.so" -o "$work/tarnwick-curves.png"
mkdir -p docs/pictures
mv "$work/demo-plot.png" "$work/tarnwick-curves.png" docs/pictures/
ls -l docs/pictures/demo-plot.png docs/pictures/tarnwick-curves.png
