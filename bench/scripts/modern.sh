#!/usr/bin/env bash
# A synchronisation against a current Mealie server (fake, v2 mode, 100 lists
# x 20 items), cold and warm, against bare libcurl making the same requests,
# interleaved in one run of bench_modern; prints requests per pass, the
# median times and the ratios.
# Usage: bench/scripts/modern.sh <build dir>
set -euo pipefail
build=${1:?usage: $0 <build dir>}
cmake --build "$build" --target bench_modern >/dev/null
"$build/bench/bench_modern" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"requests\"" || $i == "requests") rc = i; next }
    $1 ~ /_median"?$/ { name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name); t[name] = $3; r[name] = $rc }
    END {
      printf "cold: client %7.2f ms (%s requests), libcurl %7.2f ms -> %.2fx (target <= 1.5x)\n", \
        t["BM_ModernSyncCold"], r["BM_ModernSyncCold"], t["BM_BareCurlCold"], t["BM_ModernSyncCold"] / t["BM_BareCurlCold"]
      printf "warm: client %7.2f ms (%s requests), libcurl %7.2f ms -> %.2fx (target <= 1.5x)\n", \
        t["BM_ModernSyncWarm"], r["BM_ModernSyncWarm"], t["BM_BareCurlWarm"], t["BM_ModernSyncWarm"] / t["BM_BareCurlWarm"]
    }'
