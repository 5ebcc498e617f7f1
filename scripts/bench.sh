#!/usr/bin/env bash
# Generates the benchmark files in a scratch folder and times the editor on
# every shape of file: the benchmark file (12 mixed columns), all fields
# quoted, 10M rows of one column, 1,000 x 1,000 cells, one line of 1,000,000
# cells (and the same line of short cells, 9 MB: "wideshort") and text beyond
# ASCII (a third of the fields quoted). For each: the
# core's load, save, sort, save after the sort and Find, with peak memory;
# varnelo-cli convert and dump; and the window's first screen. The floor
# (`cat IN > OUT` and `wc -l`) is measured beside every file and every time is
# also given as a multiple of it.
#
#   scripts/bench.sh            100 MB of each shape
#   scripts/bench.sh --big      and 1 GB of each
#   scripts/bench.sh --huge     and one benchmark file over 4 GB (deleted after)
#   scripts/bench.sh --larger-than-memory
#                               only a file several times the memory the process may
#                               use, read where it lies: 6 GB under a 2 GB limit (a
#                               cgroup through systemd-run where it runs, else
#                               RLIMIT_DATA); VARNELO_LTM_MB and VARNELO_LTM_LIMIT_MB
#                               change them; VARNELO_LTM_UTF16=1 makes it a UTF-16
#                               file, VARNELO_LTM_LEGACY=windows-1252 reads it in that
#                               encoding. Deleted after.
#
# Then one quoted cell of 200 MB, and at 100 MB the detailed core steps,
# Python's csv module, dense quoting and the LF and UTF-16 variants of the
# benchmark file.
#
# Peers, when installed (scripts/install-bench-peers.sh): Miller, DuckDB (two
# threads, through node) and Python's csv module make the same round trip on
# every shape, printed with Varnelo's lead over each; on the short rows also
# read + sort + write, against Varnelo's load + sort + save.
#
# Each timed step (the core's, convert, every peer) runs three times and its
# median is printed, with the three after it; VARNELO_BENCH_RUNS=1 runs each
# once. After the non-ASCII shape comes its ratio to the ASCII benchmark file:
# sort per row, find per cell, save per byte.
#
# VARNELO_BENCH_SHAPES="short wide" times only those shapes (and nothing
# after them): `VARNELO_BENCH_SHAPES=short scripts/bench.sh --big` is the
# tall table of 100M one-column rows.
#
# The generated files are kept for the next run in $VARNELO_BENCH_DIR
# (default /tmp/varnelo-bench; give it a disk with several GB free for --big).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${VARNELO_BENCH_DIR:-/tmp/varnelo-bench}"
# VARNELO_BENCH_BUILT=1 takes build/ as it is.
[ "${VARNELO_BENCH_BUILT:-}" = 1 ] || bash "$root/scripts/build.sh"
mkdir -p "$data"
bin="$root/build/bin"
big=0
huge=0
ltm=0
for arg in "$@"; do
  case "$arg" in
    --big) big=1 ;;
    --huge) big=1; huge=1 ;;
    --larger-than-memory) ltm=1 ;;
    *) echo "usage: scripts/bench.sh [--big] [--huge] [--larger-than-memory]" >&2; exit 2 ;;
  esac
done
# Each timed step (core steps, convert, peers) runs this often; the median counts.
runs="${VARNELO_BENCH_RUNS:-3}"
sizes=(100)
[ "$big" = 1 ] && sizes+=(1000)

now() { date +%s.%N; }
# Arithmetic on decimal seconds, without bc.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
# The window needs a display; a virtual one does. A window that fails or
# takes over five minutes is reported and the benchmark goes on.
window() {
  local rc=0
  if [ -n "${DISPLAY:-}" ]; then timeout 300 "$bin/window_bench" "$1" || rc=$?
  elif command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/window_bench" "$1" 2>/dev/null || rc=$?
  else echo "window: no display"; fi
  [ "$rc" = 0 ] || echo "window: FAILED (exit $rc)"
}
# The copy floor of the file, measured now: sets cat_s and wc_s.
floor() {
  local t0 t1
  t0=$(now); cat "$1" > "$data/copy.csv"; t1=$(now)
  cat_s=$(minus "$t1" "$t0")
  rm -f "$data/copy.csv"
  t0=$(now); wc -l "$1" > /dev/null; t1=$(now)
  wc_s=$(minus "$t1" "$t0")
  echo "floor           cat IN > OUT $cat_s s, wc -l $wc_s s"
}
# The median of a list of seconds.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
convert() {
  local t0 t1 peak t i times=() peaks=()
  for ((i = 0; i < runs; i++)); do
    t0=$(now)
    peak=$( { /usr/bin/time -f "%M" "$bin/varnelo-cli" convert "$1" "$data/out.csv" > /dev/null; } 2>&1 | tail -1)
    t1=$(now)
    times+=("$(minus "$t1" "$t0")")
    peaks+=("$peak")
    rm -f "$data/out.csv"
  done
  t=$(median "${times[@]}")
  peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  echo "convert         $t s  $(ratio "$t" "$cat_s") x cat IN > OUT; peak $((peak / 1024)) MB$(runlist "${times[@]}")"
  convert_s=$t
}
# "  [runs a b c]" when there was more than one.
runlist() { [ $# -gt 1 ] && echo "  [runs $*]" || true; }
duckdb_script="$root/bench/peers/duckdb_roundtrip.mjs"
have_duckdb() { [ -d "$root/bench/peers/node_modules/@duckdb/node-api" ] && command -v node >/dev/null; }
# One peer's run of `command...` against Varnelo's seconds for the same work:
# peer NAME "LABEL SECONDS..." command... (each label one word).
peer() {
  local name="$1" ours="$2" t0 t1 t rc=0 label value leads=""
  local i times=()
  shift 2
  for ((i = 0; i < runs; i++)); do
    t0=$(now)
    timeout 300 "$@" > /dev/null 2> "$data/peer.err" || rc=$?
    t1=$(now)
    rm -f "$data/out-peer.csv"
    if [ "$rc" != 0 ]; then
      echo "peer $name: FAILED (exit $rc) $(head -c 200 "$data/peer.err" | tr '\n' ' ')"
      return 0
    fi
    times+=("$(minus "$t1" "$t0")")
  done
  t=$(median "${times[@]}")
  set -- $ours
  while [ $# -ge 2 ]; do
    leads="$leads; $(ratio "$t" "$2") x Varnelo's $1 ($2 s)"
    shift 2
  done
  echo "peer $(printf '%-22s' "$name") $t s$leads$(runlist "${times[@]}")"
}
mlr_csv=(mlr --csv --implicit-csv-header --headerless-csv-output --allow-ragged-csv-input)
# The round trip (read + write) in every installed peer, against Varnelo's
# convert (an untouched file goes out as read) and its load + save (parsed,
# from the core's lines).
peers() {
  local f="$1" core="$2" out="$data/out-peer.csv" parsed ours
  parsed=$(echo "$core" | awk '$1 == "load" { s += $2 } $1 == "save" && $2 != "sorted" { s += $2 } END { print s }')
  ours="convert $convert_s load+save $parsed"
  # Miller does not finish the line of a million short fields within the five
  # minutes a peer is given.
  case "$f" in
    *wideshort-*) command -v mlr >/dev/null && echo "peer Miller round trip: not run on this shape" ;;
    *) command -v mlr >/dev/null && peer "Miller round trip" "$ours" sh -c '"$@" > "$0"' "$out" "${mlr_csv[@]}" cat "$f" ;;
  esac
  local long=()
  case "$f" in *cell-*|*wide-*|*wideshort-*) long=(--long-lines) ;; esac
  have_duckdb && peer "DuckDB round trip" "$ours" node "$duckdb_script" "$f" "$out" "${long[@]}"
  peer "Python round trip" "$ours" python3 "$root/bench/python_roundtrip.py" "$f" "$out"
  return 0
}
# Read + sort by the first column + write, against Varnelo's load + sort +
# save sorted from the core's lines.
sortpeers() {
  local f="$1" core="$2" out="$data/out-peer.csv" ours
  ours=$(echo "$core" | awk '$1 == "load" { s += $2 } $1 == "sort" { s += $2 } $1 == "save" && $2 == "sorted" { s += $3 } END { print s }')
  echo "Varnelo load + sort + save sorted $ours s"
  command -v mlr >/dev/null && peer "Miller sort" "load+sort+save $ours" sh -c '"$@" > "$0"' "$out" "${mlr_csv[@]}" sort -f 1 "$f"
  have_duckdb && peer "DuckDB ORDER BY" "load+sort+save $ours" node "$duckdb_script" "$f" "$out" --order
  return 0
}
# dump writes its JSON as it goes: its peak is the table's, not the JSON's.
dumpjson() {
  local t0 t1 peak t
  t0=$(now)
  peak=$( { /usr/bin/time -f "%M" "$bin/varnelo-cli" dump "$1" > /dev/null; } 2>&1 | tail -1)
  t1=$(now)
  t=$(minus "$t1" "$t0")
  echo "dump            $t s  $(ratio "$t" "$cat_s") x cat IN > OUT; peak $((peak / 1024)) MB"
}
# The core's steps on one file, run $runs times: each timed line is the
# run's whose time is the median of that step, with every time after it.
# Lines without a time (table, memory) are the first run's.
coremedian() {
  local i out=""
  for ((i = 0; i < runs; i++)); do
    out+="$("$bin/varnelo_bench" core "$@" || true)"$'\n'"--run"$'\n'
  done
  printf '%s' "$out" | awk -v runs="$runs" '
    $0 == "--run" { run++; next }
    {
      label = substr($0, 1, 16)
      if (label !~ /^(table|memory) /) {
        t = substr($0, 17) + 0
        if (!(label in count)) order[++labels] = label
        k = ++count[label]; line[label, k] = $0; time[label, k] = t
        next
      }
      if (run == 0) { order[++labels] = label; plain[label] = $0 }
    }
    END {
      for (i = 1; i <= labels; i++) {
        l = order[i]
        if (l in plain) { print plain[l]; continue }
        n = count[l]
        # Insertion sort of the runs by time: n is 3 or so.
        for (a = 1; a <= n; a++) idx[a] = a
        for (a = 2; a <= n; a++)
          for (b = a; b > 1 && time[l, idx[b]] < time[l, idx[b - 1]]; b--) { x = idx[b]; idx[b] = idx[b - 1]; idx[b - 1] = x }
        all = ""
        for (a = 1; a <= n; a++) all = all (a > 1 ? " " : "") sprintf("%.3f", time[l, a])
        print line[l, idx[int((n + 1) / 2)]] (n > 1 ? "  [runs " all "]" : "")
      }
    }'
}
# The non-ASCII shape against the ASCII one, from their core lines: sort
# per row, find per cell, save per byte of the file.
against_ascii() {
  printf '%s\n--ascii\n%s\n' "$1" "$2" | awk '
    function per(step, unit) { return t[side, step] / (unit == "row" ? rows[side] : unit == "cell" ? cells[side] : mb[side]) }
    function cmp(label, step, unit,   a, b) {
      side = 0; a = per(step, unit); side = 1; b = per(step, unit)
      if (b <= 0) return ""
      return sprintf("%s %.2f x (%.1f / %.1f %s)", label, a / b, a * (unit == "MB" ? 1e6 : 1e9), b * (unit == "MB" ? 1e6 : 1e9), unit == "MB" ? "us a MB" : "ns a " unit)
    }
    BEGIN { side = 0 }
    $0 == "--ascii" { side = 1; next }
    $1 == "table" { rows[side] = $2; cells[side] = $2 * $5; mb[side] = $7 + 0; next }
    { t[side, substr($0, 1, 16)] = substr($0, 17) + 0 }
    END {
      printf "non-ASCII / ASCII (target <= 1.5 x each): %s; %s; %s; %s; %s\n",
        cmp("sort per row", "sort            ", "row"), cmp("find per cell", "find unsorted   ", "cell"),
        cmp("after the sort", "find (missing)  ", "cell"), cmp("find next", "find next       ", "cell"),
        cmp("save per byte", "save            ", "MB")
    }'
}
# Every step on one file: floor, core steps, convert, dump, first screen.
# Leaves the core's lines in last_core.
shape() {
  local f="$1" core
  floor "$f"
  core=$(coremedian "$f" "$wc_s")
  last_core=$core
  echo "$core"
  convert "$f"
  dumpjson "$f"
  window "$f"
  peers "$f" "$core"
  [ "$2" = short ] && sortpeers "$f" "$core"
  return 0
}
generated() {
  local f="$data/$1-$2.csv" shape="$1"
  # The line of a million cells, at 9 MB: cells of 8 bytes.
  [ "$shape" = wideshort ] && shape=wide
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" "$2" --shape "$shape" > /dev/null
  echo "$f"
}

if [ "$ltm" = 1 ]; then
  mb="${VARNELO_LTM_MB:-6000}"
  limit="${VARNELO_LTM_LIMIT_MB:-2000}"
  f="$data/larger-$mb.csv"
  utf16=()
  [ "${VARNELO_LTM_UTF16:-}" = 1 ] && utf16=(--utf16) && f="$data/larger-$mb-utf16.csv"
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" "$mb" "${utf16[@]}" > /dev/null
  echo "== $mb MB read where it lies, the process limited to $limit MB"
  floor "$f"
  # Into a file: grep stops at the first match when it writes to /dev/null.
  t0=$(now); grep -c "no such text anywhere" "$f" > "$data/grep.out" || true; t1=$(now)
  rm -f "$data/grep.out"
  echo "grep -c missing $(minus "$t1" "$t0") s"
  if timeout 10 systemd-run --scope --quiet true 2>/dev/null; then
    limited=(systemd-run --scope --quiet -p "MemoryMax=${limit}M" -p MemorySwapMax=0)
  else
    echo "(no systemd: RLIMIT_DATA of $limit MB instead of a cgroup)"
    limited=(prlimit --data=$((limit * 1024 * 1024)))
  fi
  legacy=()
  [ -n "${VARNELO_LTM_LEGACY:-}" ] && legacy=(--legacy "$VARNELO_LTM_LEGACY")
  "${limited[@]}" "$bin/varnelo_bench" infile "$f" "$wc_s" "$cat_s" "${legacy[@]}"
  rm -f "$f" "$f.saved.csv"
  exit 0
fi

for mb in "${sizes[@]}"; do
  short=$((mb * 78 / 100))
  for spec in "mixed $mb" "quoted $mb" "short $short" "square $mb" "wide $mb" "wideshort 9" "unicode $mb"; do
    set -- $spec
    [ -n "${VARNELO_BENCH_SHAPES:-}" ] && [[ " $VARNELO_BENCH_SHAPES " != *" $1 "* ]] && continue
    # Its size is its million cells': once a run.
    [ "$1" = wideshort ] && [ "$mb" != "${sizes[0]}" ] && continue
    echo "== $1, $2 MB"
    shape "$(generated "$1" "$2")" "$1"
    [ "$1" = mixed ] && ascii_core=$last_core
    [ "$1" = unicode ] && [ -n "${ascii_core:-}" ] && against_ascii "$last_core" "$ascii_core"
  done
done

[ -n "${VARNELO_BENCH_SHAPES:-}" ] && exit 0

if [ "$huge" = 1 ]; then
  f="$data/mixed-4300.csv"
  "$bin/varnelo_bench" generate "$f" 4300 > /dev/null
  echo "== mixed, 4300 MB"
  floor "$f"
  "$bin/varnelo_bench" core "$f" "$wc_s"
  window "$f"
  rm -f "$f"
fi

f="$(generated mixed 100)"
echo "== every core step on the benchmark file (100 MB)"
"$bin/varnelo_bench" run "$f"
"$bin/varnelo_bench" load "$f"
"$bin/varnelo_bench" sortsave "$f"
echo "== python csv round trip (100 MB)"
/usr/bin/time -f "%e s, peak %M KB" python3 "$root/bench/python_roundtrip.py" "$f" "$data/out-py.csv"
rm -f "$data/out-py.csv"

# One quoted cell of 200 MB: the round trip against the copy floor.
f="$(generated cell 200)"
echo "== one quoted cell, 200 MB"
floor "$f"
core=$(coremedian "$f" "$wc_s")
echo "$core"
convert "$f"
peers "$f" "$core"
"$bin/varnelo-cli" convert "$f" "$data/out.csv"
cmp -s "$f" "$data/out.csv" && echo "untouched convert gave the same bytes" || echo "untouched convert CHANGED the file"
rm -f "$data/out.csv"

# Doubled quotes with line breaks in a third of the fields.
f="$(generated dense 100)"
echo "== dense, 100 MB"
floor "$f"
"$bin/varnelo_bench" load "$f"
convert "$f"
window "$f"

# The same records with LF line ends, and as UTF-16 (100 MB of UTF-16).
for variant in lf utf16; do
  f="$data/bench-100-$variant.csv"
  opts=(--eol lf)
  [ "$variant" = utf16 ] && opts=(--utf16)
  [ -f "$f" ] || "$bin/varnelo_bench" generate "$f" 100 "${opts[@]}" > /dev/null
  echo "== core on 100 MB, $variant"
  floor "$f"
  "$bin/varnelo_bench" core "$f" "$wc_s"
  convert "$f"
  "$bin/varnelo-cli" convert "$f" "$data/out.csv"
  cmp -s "$f" "$data/out.csv" && echo "untouched convert gave the same bytes" || echo "untouched convert CHANGED the file"
  rm -f "$data/out.csv"
done
