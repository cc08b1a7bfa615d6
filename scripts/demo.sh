#!/usr/bin/env bash
# The main job: generates a few seconds of stereo material with transients, shows
# what the plug-in reports about itself, and renders the material through it.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/linux/bin
mkdir -p demo
"$bin/tarnwick_demo" demo
"$bin/tarnwick" info
"$bin/tarnwick" render demo/demo-input.wav demo/demo-output.wav
echo "wrote demo/demo-output.wav"
