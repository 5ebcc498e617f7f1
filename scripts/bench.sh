#!/usr/bin/env bash
# Generates the benchmark files (100 MB and, with --big, 1 GB) in a scratch
# folder and times the table core, varnelo-cli and Python's csv module on them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${VARNELO_BENCH_DIR:-/tmp/varnelo-bench}"
bash "$root/scripts/build.sh"
mkdir -p "$data"
bin="$root/build/bin"
sizes=(100)
[ "${1:-}" = "--big" ] && sizes+=(1000)
for mb in "${sizes[@]}"; do
  f="$data/bench-$mb.csv"
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" "$mb"
  echo "== core on $mb MB"
  "$bin/varnelo_bench" run "$f"
  echo "== varnelo-cli convert ($mb MB)"
  /usr/bin/time -f "%e s, peak %M KB" "$bin/varnelo-cli" convert "$f" "$data/out.csv"
  if [ "$mb" -le 100 ]; then
    echo "== python csv round trip ($mb MB)"
    /usr/bin/time -f "%e s, peak %M KB" python3 "$root/bench/python_roundtrip.py" "$f" "$data/out-py.csv"
  fi
  rm -f "$data/out.csv" "$data/out-py.csv"
done
# The same records with LF line ends, and as UTF-16 (100 MB of UTF-16).
for variant in lf utf16; do
  f="$data/bench-100-$variant.csv"
  opts=(--eol lf)
  [ "$variant" = utf16 ] && opts=(--utf16)
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" 100 "${opts[@]}"
  echo "== core on 100 MB, $variant"
  "$bin/varnelo_bench" run "$f"
  echo "== varnelo-cli convert (100 MB, $variant)"
  /usr/bin/time -f "%e s, peak %M KB" "$bin/varnelo-cli" convert "$f" "$data/out.csv"
  cmp -s "$f" "$data/out.csv" && echo "untouched convert gave the same bytes" || echo "untouched convert CHANGED the file"
  rm -f "$data/out.csv"
done
