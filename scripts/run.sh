#!/usr/bin/env bash
# Builds Varnelo and starts it; any arguments name a CSV file to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
exec "$root/build/bin/varnelo" "$@"
