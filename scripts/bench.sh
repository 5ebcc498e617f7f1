#!/usr/bin/env bash
# Generates the benchmark files (100 MB and, with --big, 1 GB) in a scratch
# folder and times the table core, varnelo-cli and Python's csv module on them;
# then the other shapes (all quoted, dense quoting, 10M short rows; with --big
# also 100M short rows) for the reader, the save after a sort and the window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${VARNELO_BENCH_DIR:-/tmp/varnelo-bench}"
bash "$root/scripts/build.sh"
mkdir -p "$data"
bin="$root/build/bin"
big=0
[ "${1:-}" = "--big" ] && big=1
sizes=(100)
[ "$big" = 1 ] && sizes+=(1000)
# The window needs a display; a virtual one does.
window() {
  if [ -n "${DISPLAY:-}" ]; then "$bin/window_bench" "$1"
  elif command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/window_bench" "$1" 2>/dev/null
  else echo "window: no display"; fi
}
# The copy floor, measured in the same run.
floor() {
  local t0 t1
  t0=$(date +%s.%N); cat "$1" > "$data/copy.csv"; t1=$(date +%s.%N)
  echo "cat IN > OUT    $(echo "$t1 - $t0" | bc) s"
  t0=$(date +%s.%N); wc -l "$1" > /dev/null; t1=$(date +%s.%N)
  echo "wc -l           $(echo "$t1 - $t0" | bc) s"
  rm -f "$data/copy.csv"
}
convert() {
  floor "$1"
  /usr/bin/time -f "varnelo-cli convert %e s, peak %M KB" "$bin/varnelo-cli" convert "$1" "$data/out.csv"
  rm -f "$data/out.csv"
}
for mb in "${sizes[@]}"; do
  f="$data/bench-$mb.csv"
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" "$mb"
  echo "== core on $mb MB"
  "$bin/varnelo_bench" run "$f"
  echo "== reader and sorted save ($mb MB)"
  "$bin/varnelo_bench" load "$f"
  "$bin/varnelo_bench" sortsave "$f"
  echo "== varnelo-cli convert ($mb MB)"
  convert "$f"
  echo "== window ($mb MB)"
  window "$f"
  if [ "$mb" -le 100 ]; then
    echo "== python csv round trip ($mb MB)"
    /usr/bin/time -f "%e s, peak %M KB" python3 "$root/bench/python_roundtrip.py" "$f" "$data/out-py.csv"
  fi
  rm -f "$data/out.csv" "$data/out-py.csv"
done
# All fields quoted (separators and CR LF inside), and doubled quotes with
# line breaks in a third of the fields.
for shape in quoted dense; do
  f="$data/$shape-100.csv"
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" 100 --shape "$shape"
  echo "== $shape, 100 MB"
  "$bin/varnelo_bench" load "$f"
  convert "$f"
  window "$f"
done
# Tall tables of one short column: 10M rows (and 100M with --big).
shorts=(78)
[ "$big" = 1 ] && shorts+=(780)
for mb in "${shorts[@]}"; do
  f="$data/short-$mb.csv"
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" "$mb" --shape short
  echo "== short rows, $mb MB"
  "$bin/varnelo_bench" load "$f"
  window "$f"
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
