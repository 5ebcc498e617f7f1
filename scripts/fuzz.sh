#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/ and runs each in turn for the
# given number of seconds on a copy of its seed corpus.
#
#   scripts/fuzz.sh [seconds] [target...]     default: 60 seconds, every target
#
# New inputs collect in build-fuzz/corpus/<target>/, faults (crash-*, leak-*,
# timeout-*, oom-*) in build-fuzz/findings/<target>/, the output in
# build-fuzz/logs/<target>.log. Keep an input that found a fault: copy it into
# tests/fuzz/corpus/<target>/ so the ordinary test run replays it.
#
# VARNELO_FUZZ_SEED=N gives libFuzzer a fixed seed (the same run every time);
# without it each run takes a random one. The exit status is 1 when any target
# found a fault.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="$root/build-fuzz"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(csv_parse csv_write csv_stream ini language engines update export)
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" -DVARNELO_FUZZ=ON -DVARNELO_HARDENING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

# Files the targets must write go to memory where there is a tmpfs for it.
[ -d /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings" "$build/logs"
  cp -n "$root/tests/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
  dict=()
  [ -f "$root/tests/fuzz/$t.dict" ] && dict=(-dict="$root/tests/fuzz/$t.dict")
  [ -n "${VARNELO_FUZZ_SEED:-}" ] && dict+=(-seed="$VARNELO_FUZZ_SEED")
  echo "== $t: $seconds s"
  # Inputs up to 1 KiB from the start: the slower targets would otherwise
  # spend the whole run on inputs of a few dozen bytes.
  "$build/bin/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=20 \
    -max_len=1024 -len_control=0 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$build/logs/$t.log" 2>&1 || status=1
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==ERROR|SUMMARY)" \
    "$build/logs/$t.log" || true
  echo "   corpus: $(ls "$corpus" | wc -l) files; findings: $(ls "$findings" | wc -l)"
done
exit "$status"
