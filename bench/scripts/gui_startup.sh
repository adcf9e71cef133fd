#!/usr/bin/env bash
# Cold start to the first shown window under Xvfb, with 100 stored lists,
# against a minimal Qt Widgets program showing an empty QTabWidget: median
# wall time and peak memory of each, side by side. $1: the build directory.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
runs=${RUNS:-11}
prog="$build/bench/gui_startup_probe"
[ -x "$prog" ] || { echo "gui_startup: build the benches first ($prog)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/cartly-bench-bus

cat > "$tmp/run.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
prog=$1 runs=$2 out=$3
"$prog" --seed 100 2>/dev/null
for i in $(seq "$runs"); do
  for mode in minimal cartly; do
    arg=""; [ "$mode" = minimal ] && arg=--minimal
    /usr/bin/time -f "$mode %e %M" -a -o "$out" "$prog" $arg 2>/dev/null
  done
done
INNER
chmod +x "$tmp/run.sh"
xvfb-run -a "$tmp/run.sh" "$prog" "$runs" "$tmp/times"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
for mode in minimal cartly; do
  t=$(awk -v m=$mode '$1==m {print $2}' "$tmp/times" | median)
  k=$(awk -v m=$mode '$1==m {print $3}' "$tmp/times" | median)
  eval "${mode}_t=$t ${mode}_k=$k"
done
echo "gui_startup: minimal ${minimal_t}s ${minimal_k} KB, cartly ${cartly_t}s ${cartly_k} KB"
awk -v a="$cartly_t" -v b="$minimal_t" -v ka="$cartly_k" -v kb="$minimal_k" \
  'BEGIN {printf "gui_startup: time ratio %.2fx (target <= 1.5x), memory %+.1f MB (target <= +15 MB)\n", (b > 0 ? a / b : 0), (ka - kb) / 1024}'
