#!/usr/bin/env bash
# Mealie05Client::lists (110 GETs) against bare libcurl loops of the same GETs, in
# one run of bench_net; prints the median times and the ratios.
# Usage: bench/scripts/net.sh <build dir>
set -euo pipefail
build=${1:?usage: $0 <build dir>}
cmake --build "$build" --target bench_net >/dev/null
"$build/bench/bench_net" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '
    $1 ~ /_median"?$/ { name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name); t[name] = $3; c[name] = $4 }
    END {
      lists = t["BM_Mealie05ClientLists"]; keep = t["BM_BareCurlKeepAlive"]; fresh = t["BM_BareCurlNewConnectionPerRequest"]
      printf "Mealie05Client lists (110 GETs)    %8.2f ms\n", lists
      printf "bare libcurl, one kept connection   %8.2f ms\n", keep
      printf "bare libcurl, new connection each   %8.2f ms\n", fresh
      printf "Lists / bare keep-alive             %8.2fx (target <= 1.3x)\n", lists / keep
      printf "new connection each / keep-alive    %8.2fx\n", fresh / keep
      printf "CPU time: Lists / keep-alive %.2fx, new connection each / keep-alive %.2fx\n", \
        c["BM_Mealie05ClientLists"] / c["BM_BareCurlKeepAlive"], c["BM_BareCurlNewConnectionPerRequest"] / c["BM_BareCurlKeepAlive"]
    }'
