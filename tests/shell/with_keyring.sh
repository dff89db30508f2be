#!/bin/sh
# Runs a test binary inside a session bus of its own, with gnome-keyring's Secret Service
# unlocked, in a throw-away home folder. Exits 77 (skipped) when the tools are missing.
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "dbus-run-session or gnome-keyring-daemon missing: skipped"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data \
  dbus-run-session -- sh -c 'printf fendix | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@"
