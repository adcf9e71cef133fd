#!/usr/bin/env bash
# Cold start to the first shown window under Xvfb, with 100 stored lists,
# against a minimal Qt Widgets program showing an empty QTabWidget: median
# wall time and peak memory of each, side by side. Then the same start for a
# user who was online, while neither the server (a port that is listened on
# and never served) nor the secret store (a gnome-keyring whose collection is
# locked, with no one to unlock it) answers.
# $1: the build directory.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
runs=${RUNS:-21}
prog="$build/bench/gui_startup_probe"
[ -x "$prog" ] || { echo "gui_startup: build the benches first ($prog)" >&2; exit 1; }
tmp=$(mktemp -d)
deaf_pid=""
cleanup() {
  [ -n "$deaf_pid" ] && kill "$deaf_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A TCP port that accepts connections and never answers.
python3 - "$tmp" <<'PY' &
import os, socket, sys, time
tmp = sys.argv[1]
tcp = socket.socket(); tcp.bind(("127.0.0.1", 0)); tcp.listen(64)
with open(os.path.join(tmp, "port.tmp"), "w") as f:
    f.write(str(tcp.getsockname()[1]))
os.rename(os.path.join(tmp, "port.tmp"), os.path.join(tmp, "port"))
time.sleep(3600)
PY
deaf_pid=$!
for _ in $(seq 100); do [ -f "$tmp/port" ] && break; sleep 0.05; done
port=$(cat "$tmp/port")

# Times each start to the millisecond, with its peak memory, alternating the
# baseline and the program.
cat > "$tmp/run.sh" <<'INNER'
#!/usr/bin/env python3
import os, subprocess, sys, time
prog, runs, out, label = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def once(args):
    start = time.perf_counter()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss
with open(out, "a") as f:
    for _ in range(runs):
        for name, args in (("minimal-" + label, [prog, "--minimal"]), (label, [prog])):
            t, kb = once(args)
            f.write(f"{name} {t:.4f} {kb}\n")
INNER
chmod +x "$tmp/run.sh"

home() {
  export HOME="$tmp/$1" XDG_DATA_HOME="$tmp/$1/data" XDG_CONFIG_HOME="$tmp/$1/config" \
    XDG_RUNTIME_DIR="$tmp/$1/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
home h1
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/cartly-bench-bus
xvfb-run -a "$prog" --seed 100 2>/dev/null
xvfb-run -a "$tmp/run.sh" "$prog" "$runs" "$tmp/times" cartly

home h2
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run -a dbus-run-session -- sh -c '
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  "$1" --seed 100 "http://127.0.0.1:$2" 2>/dev/null
  "$3" "$1" "$4" "$5" unanswered' sh "$prog" "$port" "$tmp/run.sh" "$runs" "$tmp/times" \
  2> >(grep -v dbus-daemon >&2)

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# Each start is compared with the baseline's starts in the same setting: a
# session bus and a keyring slow every Qt program down alike.
for mode in cartly unanswered; do
  t=$(awk -v m=$mode '$1==m {print $2}' "$tmp/times" | median)
  k=$(awk -v m=$mode '$1==m {print $3}' "$tmp/times" | median)
  bt=$(awk -v m="minimal-$mode" '$1==m {print $2}' "$tmp/times" | median)
  bk=$(awk -v m="minimal-$mode" '$1==m {print $3}' "$tmp/times" | median)
  awk -v n="$mode" -v a="$t" -v b="$bt" -v ka="$k" -v kb="$bk" \
    'BEGIN {printf "gui_startup: %s %.4fs against minimal %.4fs: time ratio %.2fx (target <= 1.2x), memory %+.1f MB (target <= +15 MB)\n", n, a, b, (b > 0 ? a / b : 0), (ka - kb) / 1024}'
done
