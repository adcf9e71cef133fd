#!/usr/bin/env bash
# Starts and stops the real Mealie servers the `mealie` tests share, one per
# version and mode, once per test run (ctest runs `start` as a fixture's
# set-up and `stop` as its clean-up).
#
#   server.sh start VERSION DEVELOP STATE   DEVELOP: 1 to report "develop"
#   server.sh stop STATE
#
# `start` writes STATE, which the tests read: URL=, USER=, PASSWORD=, LOG=,
# PORT=, VERSION=, or SKIP=<why> when the launcher can't run here. A skip is
# not a failure: the tests then skip themselves with that reason. A server
# that was to start and didn't is a failure.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAUNCHER=${CARTLY_MEALIE_LAUNCHER:-$(cd "$HERE/../../.." && pwd)/shared/mealie-server}
ROOT=${MEALIE_ROOT:-/opt/mealie-root}
# Starts are taken one at a time: the first builds the chroot, and two starts
# of one version share its source tree (the version file included).
LOCK=${CARTLY_MEALIE_LOCK:-/tmp/cartly-real-mealie.lock}

skip() {
  echo "SKIP=$1" >"$STATE"
  echo "real Mealie tests skipped: $1"
  exit 0
}

# Whether the chroot can be built: its Debian packages come from the network.
archive_reachable() {
  local mirror=${MEALIE_MIRROR:-http://deb.debian.org/debian}
  if command -v curl >/dev/null; then
    curl -fsS --max-time 15 -o /dev/null "$mirror/dists/trixie/Release"
  else
    local host=${mirror#*://}
    host=${host%%/*}
    timeout 15 bash -c "exec 3<>/dev/tcp/$host/80" 2>/dev/null
  fi
}

free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

start() {
  local version=$1 develop=$2
  rm -f "$STATE"
  [ -x "$LAUNCHER/start.sh" ] || skip "no launcher at $LAUNCHER/start.sh"
  [ "$(id -u)" = 0 ] || skip "the launcher needs root (it builds and enters a chroot)"
  command -v flock >/dev/null || skip "flock is missing"
  if [ ! -e "$ROOT/.real-mealie-ready" ] && ! archive_reachable; then
    skip "the Debian archive can't be reached to build the server's chroot"
  fi

  local out err port started=0
  out=$(mktemp) err=$(mktemp)
  exec 9>"$LOCK"
  flock 9
  for _ in 1 2 3; do
    port=$(free_port) || break
    if MEALIE_DEVELOP=$develop "$LAUNCHER/start.sh" "$version" "$port" >"$out" 2>"$err"; then
      started=1
      break
    fi
    # Another program may have taken the port between the check and the start.
    grep -q "already in use" "$err" || break
  done
  flock -u 9
  cat "$err"
  if [ "$started" != 1 ]; then
    echo "could not start Mealie $version"
    rm -f "$out" "$err"
    exit 1
  fi
  {
    grep -E '^(URL|USER|PASSWORD|LOG|PID|DATA)=' "$out"
    echo "PORT=$port"
    echo "VERSION=$version"
    echo "DEVELOP=$develop"
  } >"$STATE"
  rm -f "$out" "$err"
  echo "Mealie $version on port $port"
}

stop() {
  [ -s "$STATE" ] || exit 0
  local port
  port=$(sed -n 's/^PORT=//p' "$STATE")
  # A skip's state stays: it tells, after the run, why the tests were skipped.
  grep -q '^SKIP=' "$STATE" && exit 0
  [ -n "$port" ] || exit 0
  "$LAUNCHER/stop.sh" "$port" || exit 1
  rm -f "$STATE"
}

case "${1:-}" in
  start)
    STATE=${4:?usage: server.sh start VERSION DEVELOP STATE}
    mkdir -p "$(dirname "$STATE")"
    start "$2" "$3"
    ;;
  stop)
    STATE=${2:?usage: server.sh stop STATE}
    stop
    ;;
  *)
    echo "usage: server.sh start VERSION DEVELOP STATE | stop STATE" >&2
    exit 2
    ;;
esac
