#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Fendix desktop app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
app="$root/build/shell/fendix"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Pas d'écran (ni DISPLAY ni WAYLAND_DISPLAY) : Fendix démarre sous Xvfb, un écran virtuel." >&2
  echo "Pour l'utiliser dans un navigateur à la place : $root/build/cli/fendix-cli serve" >&2
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$app" "$@"
fi
exec "$app" "$@"
