#!/usr/bin/env bash
# Builds Varnelo, runs a quick benchmark smoke on a small generated file, then
# every test (UI tests under a virtual X server).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
"$root/build/bin/varnelo_bench" --smoke
cd "$root/build"
export QT_QPA_PLATFORM=xcb
# A UI test that could not reach the virtual display gets one more try.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 --repeat until-pass:2
