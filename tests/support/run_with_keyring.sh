#!/bin/sh
# Runs one test program inside a private D-Bus session with an unlocked gnome-keyring Secret Service.
# Exit code 77 (a skip for ctest) when the tools are missing or the service does not come up.
set -u
if [ "${QOV_KEYRING_INNER:-}" = "1" ]; then
  # Inside the session: start the daemon with a throw-away keyring folder, then run the program.
  export HOME="$QOV_KEYRING_HOME"
  export XDG_DATA_HOME="$QOV_KEYRING_HOME/data"
  export XDG_RUNTIME_DIR="$QOV_KEYRING_HOME/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  out=$(printf 'qov-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) || {
    echo "SKIP: gnome-keyring-daemon did not start" >&2
    exit 77
  }
  eval "$out"
  export QOV_TEST_KEYRING=1
  exec "$@"
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed; the Secret Service tests need it (scripts/install-deps)" >&2
    exit 77
  fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/qov-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
QOV_KEYRING_INNER=1 QOV_KEYRING_HOME="$home" dbus-run-session -- "$0" "$@"
rc=$?
# The daemon outlives the program inside the session; the session's end takes it down.
exit $rc
