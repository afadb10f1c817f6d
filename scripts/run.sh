#!/usr/bin/env bash
# The main job: builds the module and the host, then runs both commands on the embedded default
# market (generated on first use): a whole-market analysis saved as a table, and an export.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${TDV_JOBS:-$(nproc)}" --target TesselDataVevivud tessel-host >/dev/null
host=build/linux/bin/tessel-host
out=${TDV_OUT:-$PWD/out}
mkdir -p "$out"
"$host" commands
"$host" analysis --scope all --save "$out/analysis.xls" > "$out/analysis.txt"
echo "analysis: $out/analysis.xls (list in $out/analysis.txt)"
"$host" export --folder "$out"
