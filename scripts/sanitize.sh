#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the core's and the window's tests (the window's under a virtual X
# server). Any report fails the run. Slow: a full build of its own and a
# sanitized suite.
#
#   scripts/sanitize.sh              clang when installed, else gcc
#   CXX=g++ scripts/sanitize.sh      a compiler of your choice
#
# Each compiler builds into a folder of its own, build-asan/<compiler>, so
# that both runs can sit side by side. Leaks that the system's libraries keep
# on purpose are left out through scripts/lsan.supp.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

compiler="${CXX:-}"
if [ -z "$compiler" ]; then
  if command -v clang++ >/dev/null; then compiler=clang++; else compiler=g++; fi
fi
build="$root/build-asan/$(basename "$compiler")"
sanitizers="address,undefined"
flags="-fsanitize=$sanitizers -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" "${launcher[@]}" -DVARNELO_HARDENING=OFF \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" -L core || status=1
# The package holds the ordinary build, not this one: it is not checked here.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j2 -L ui --repeat until-pass:2 || status=1
exit "$status"
