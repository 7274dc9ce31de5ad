#!/usr/bin/env bash
# How fast `plugcheck-cli --early` answers on the lab link: RUNS checks (default 20) on host a of
# a fresh lab, one after the other; prints the median, lowest and highest of the check's own
# elapsed time (--json's elapsed_ms: name query, probe, echo) and of the whole process (start to
# exit, measured inside host a), and, for scale, of `plugcheck-cli --version`, which starts and
# ends the same process without any socket. Needs root for the lab.
#   bench/cli_early.sh [PLUGCHECK_CLI] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=$(readlink -f "${1:-$top/build/linux/cli/plugcheck-cli}")
runs=${2:-20}
lab=pcbench$$
cleanup() { "$top/scripts/lab" down "$lab"; }
trap cleanup EXIT
"$top/scripts/lab" up "$lab"

"$top/scripts/lab" exec "$lab" a bash -c '
  cli=$1 runs=$2
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    json=$("$cli" --early --json) || { echo "run $i: exit code $?: $json" >&2; exit 1; }
    end=$(date +%s%N)
    start2=$(date +%s%N)
    "$cli" --version >/dev/null
    end2=$(date +%s%N)
    echo "$json $(( (end - start) / 1000 )) $(( (end2 - start2) / 1000 ))"
  done
' bench "$cli" "$runs" | python3 -c '
import json, statistics, sys
check, process, version = [], [], []
for line in sys.stdin:
    text, micros, versionMicros = line.rsplit(" ", 2)
    j = json.loads(text)
    assert j["verdict"] == "Plug", j
    check.append(j["elapsed_ms"])
    process.append(int(micros) / 1000)
    version.append(int(versionMicros) / 1000)
for what, values in (("check (elapsed_ms)", check), ("process, start to exit", process),
                     ("--version, for scale", version)):
    print(f"{what:24} median {statistics.median(values):8.3f} ms   min {min(values):8.3f}   max {max(values):8.3f}   ({len(values)} runs)")
'
