#!/usr/bin/env bash
# Installs the data tools that scripts/bench.sh measures beside Varnelo when
# they are there: Miller (Debian's package `miller`) and DuckDB (the npm
# package @duckdb/node-api, whose prebuilt binary installs without compiling,
# into bench/peers/node_modules). Opt-in: neither the build nor the tests need
# them. Python's csv module, the third peer, comes with python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v mlr >/dev/null; then
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends miller
fi
command -v npm >/dev/null || { echo "install-bench-peers: npm is missing (apt-get install npm)" >&2; exit 1; }
cd "$root/bench/peers"
npm install --no-audit --no-fund --no-save
echo "Miller: $(mlr --version)"
echo "DuckDB: $(node -e "import('@duckdb/node-api').then(() => console.log('ready'))")"
