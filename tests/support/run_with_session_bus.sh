#!/bin/sh
# Runs one test program inside a private D-Bus session bus; exit code 77 (a skip for ctest) when
# dbus-run-session is missing.
set -u
if [ "${QOV_SESSION_BUS_INNER:-}" = "1" ]; then
  export QOV_TEST_SESSION_BUS=1
  exec "$@"
fi
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIP: dbus-run-session is not installed; the D-Bus tests need it (scripts/install-deps)" >&2
  exit 77
fi
QOV_SESSION_BUS_INNER=1 dbus-run-session -- "$0" "$@"
