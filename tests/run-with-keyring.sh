#!/bin/sh
# Runs a command inside a private session bus with an unlocked gnome-keyring
# serving the Secret Service, in a temporary home that is removed afterwards.
# The keyring gets a throwaway unlock password: an empty one creates no
# default collection to store into.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/cartly-keyring.XXXXXX")
# The keyring daemon outlives the session bus by a moment and may still be
# writing its files: it is stopped first (the one whose home is ours), the
# removal is tried again, and neither changes the command's exit status.
stop_daemon() {
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = gnome-keyring-d ] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qx "HOME=$tmp" || continue
    kill "${dir#/proc/}" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
      [ -d "$dir" ] || break
      sleep 0.1
    done
  done
}
cleanup() {
  stop_daemon
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if rm -rf "$tmp" 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  echo "run-with-keyring: could not remove $tmp" >&2
  return 0
}
trap 'cleanup' EXIT
trap 'exit 130' INT TERM
mkdir -p "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
dbus-run-session -- sh -c '
  printf '%s' cartly-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
  exec "$@"' cartly-keyring "$@"
