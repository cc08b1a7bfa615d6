#!/usr/bin/env bash
# The main job: renders a generated demo through the effect and prints the levels.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p demo
build/linux/bin/tarnwick_demo demo
echo "wrote demo/demo-input.wav and demo/demo-output.wav"
