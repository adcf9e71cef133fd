#!/usr/bin/env bash
# `cartly -n` as a whole process (start, sign-in, the 110 probes of 100 lists
# of 20 items, the rewrite of the warm cartly-db, printing) against curl
# fetching the same 110 URLs over one keep-alive connection, alternated in one
# run; then the dump's peak memory. Usage: bench/scripts/dump.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cartly=$build/cartly
devserver=$build/tools/devserver/cartly-devserver
runs=${RUNS:-21}
token=bench-dump-token

for tool in "$cartly" "$devserver"; do
  [ -x "$tool" ] || { echo "dump.sh: $tool is not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "dump.sh: curl is missing" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$devserver" --api 0.5 --lists 100 --token "$token" >"$work/url" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/url" ] && break
  sleep 0.1
done
url=$(head -n1 "$work/url")
[ -n "$url" ] || { echo "dump.sh: the development server did not start" >&2; exit 1; }

# Give every list 20 items.
for id in $(seq 1 100); do
  items=
  for i in $(seq 0 19); do
    checked=false
    [ $((i % 3)) -eq 0 ] && checked=true
    items+="${items:+,}{\"title\":\"\",\"text\":\"$i cups item $id-$i\",\"quantity\":$i,\"checked\":$checked}"
  done
  curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $token" \
    --data "{\"name\":\"List $id\",\"group\":\"Bench\",\"items\":[$items],\"id\":$id}" \
    "$url/api/shopping-lists/$id"
done

urls=()
for id in $(seq 0 109); do urls+=("$url/api/shopping-lists/$id"); done

mkdir "$work/run"
cd "$work/run"
dump() { "$cartly" -n -s "$url" -u demo -p demo >/dev/null; }
fetch() { curl -sf -H "Authorization: Bearer $token" "${urls[@]}" >/dev/null; }
dump  # warm cartly-db
lines=$("$cartly" -n -s "$url" -u demo -p demo | wc -l)
[ "$lines" -eq 100 ] || { echo "dump.sh: expected 100 lists, got $lines" >&2; exit 1; }

ns() { date +%s%N; }
dump_times=()
curl_times=()
start_times=()
for _ in $(seq "$runs"); do
  t0=$(ns); dump; t1=$(ns); fetch; t2=$(ns); "$cartly" -v >/dev/null; t3=$(ns)
  dump_times+=($(((t1 - t0) / 1000)))
  curl_times+=($(((t2 - t1) / 1000)))
  start_times+=($(((t3 - t2) / 1000)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
d=$(median "${dump_times[@]}")
c=$(median "${curl_times[@]}")
s=$(median "${start_times[@]}")
start_rss=$(/usr/bin/time -v "$cartly" -v 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')
rss=$(/usr/bin/time -v "$cartly" -n -s "$url" -u demo -p demo 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')

echo "cartly -n, 100 lists of 20 items, warm cartly-db: median ${d} us over $runs runs"
echo "curl, the same 110 GETs on one connection:       median ${c} us"
echo "cartly -v (process start alone):                median ${s} us"
awk -v d="$d" -v c="$c" 'BEGIN {printf "ratio dump/curl: %.2fx (target <= 1.3x)\n", d / c}'
awk -v d="$d" -v c="$c" -v s="$s" 'BEGIN {printf "ratio without process start: %.2fx\n", (d - s) / c}'
echo "peak RSS of cartly -n: ${rss} kB (target < 20480 kB); of cartly -v: ${start_rss} kB"
