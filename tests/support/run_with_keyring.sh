#!/bin/sh
# Runs one test program inside a private D-Bus session with an unlocked gnome-keyring Secret Service.
# Exit code 77 (a skip for ctest) when the tools are missing or the service does not come up.
set -u

# Asks the private bus; prints the reply's last word (a boolean, an object path) or nothing.
bus_call() {
  dest=$1 path=$2 method=$3
  shift 3
  dbus-send --session --print-reply=literal --reply-timeout=5000 --dest="$dest" "$path" "$method" "$@" \
    2>/dev/null | awk '{ w = $NF } END { print w }'
}

# The daemon claims its bus name and makes the login collection a little after it has printed its
# environment. A program that asks in between gets the bus to start a second daemon with no unlocked
# keyring, whose store needs a password prompt that cannot open here: wait until the login keyring
# is the default collection and unlocked.
wait_for_login_keyring() {
  tries=0
  while [ $tries -lt 300 ]; do
    # NameHasOwner never starts a service, unlike a call to the name itself.
    if [ "$(bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets)" = "true" ]; then
      collection=$(bus_call org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default)
      if [ -n "$collection" ] && [ "$collection" != "/" ] &&
        [ "$(bus_call org.freedesktop.secrets "$collection" org.freedesktop.DBus.Properties.Get \
          string:org.freedesktop.Secret.Collection string:Locked)" = "false" ]; then
        return 0
      fi
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  return 1
}

if [ "${QOV_KEYRING_INNER:-}" = "1" ]; then
  # Inside the session: start the daemon with the throw-away keyring folder, then run the program.
  out=$(printf 'qov-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) || {
    echo "SKIP: gnome-keyring-daemon did not start" >&2
    exit 77
  }
  eval "$out"
  wait_for_login_keyring || {
    echo "SKIP: gnome-keyring-daemon did not offer an unlocked login keyring within 30 s" >&2
    exit 77
  }
  export QOV_TEST_KEYRING=1
  exec "$@"
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed; the Secret Service tests need it (scripts/install-deps)" >&2
    exit 77
  fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/qov-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run" && chmod 700 "$home/run" || exit 1
# Set before the bus starts, so that whatever it starts keeps off the user's own keyrings too.
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/run" QOV_KEYRING_INNER=1 dbus-run-session -- "$0" "$@"
rc=$?
# The daemon outlives the program inside the session; the session's end takes it down.
exit $rc
