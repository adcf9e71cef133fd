#!/bin/sh
# Runs a command inside a private session bus with an unlocked gnome-keyring
# serving the Secret Service, in a temporary home that is removed afterwards.
# The keyring gets a throwaway unlock password: an empty one creates no
# default collection to store into.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/cartly-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
dbus-run-session -- sh -c '
  printf '%s' cartly-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
  exec "$@"' cartly-keyring "$@"
