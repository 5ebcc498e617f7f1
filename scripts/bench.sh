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
