#!/usr/bin/env bash
# Builds Varnelo and runs every test (UI tests under a virtual X server),
# then a quick benchmark smoke on a small generated file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
cd "$root/build"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2
if [ -x "$root/build/bin/varnelo_bench" ]; then
  "$root/build/bin/varnelo_bench" --smoke
fi
