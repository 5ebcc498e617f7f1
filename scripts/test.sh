#!/usr/bin/env bash
# Builds Varnelo, runs a quick benchmark smoke on a small generated file, then
# every test: the core's without a display, a short run of the reader's and
# the writer's fuzz targets, the window's under a virtual X server, bare and
# with a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
"$root/build/bin/varnelo_bench" --smoke
cd "$root/build"
status=0
# A core test runs once: when it fails, that is a fault.
ctest --output-on-failure -j2 -L core || status=$?
# A save must read back as the same table: the reader's and the writer's fuzz
# targets run briefly every time, first with a fixed seed, then a random one.
# A fault they find fails the run (its input is in build-fuzz/findings/).
VARNELO_FUZZ_SEED=1 bash "$root/scripts/fuzz.sh" 30 csv_write csv_parse csv_stream || status=1
bash "$root/scripts/fuzz.sh" 30 csv_write csv_parse csv_stream || status=1
# A UI test that could not reach the virtual display gets one more try.
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 -L ui --repeat until-pass:2 \
  || status=$?
# Once more with a window manager, which frames, places and activates windows
# as a desktop does.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'openbox & sleep 1; exec ctest --output-on-failure -j2 -L ui --repeat until-pass:2' \
  || status=$?
# The Debian package is built and checked (its validators run when installed).
ctest --output-on-failure -L package || status=$?
exit "$status"
