#!/usr/bin/env bash
# Builds Varnelo, runs a quick benchmark smoke on a small generated file, then
# every test: the core's without a display, the window's under a virtual X
# server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
"$root/build/bin/varnelo_bench" --smoke
cd "$root/build"
status=0
# A core test runs once: when it fails, that is a fault.
ctest --output-on-failure -j2 -L core || status=$?
# A UI test that could not reach the virtual display gets one more try.
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 -L ui --repeat until-pass:2 \
  || status=$?
exit "$status"
