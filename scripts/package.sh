#!/usr/bin/env bash
# Builds the Debian package fendix_<version>_amd64.deb from the build folder given as $1
# (build/ by default), building what is missing first. The build must be optimised: the
# default (RelWithDebInfo) is; the programs are stripped into the package.
# Prints the package's path on the last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
"$root/scripts/build.sh" "$dir"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
case "${type:-RelWithDebInfo}" in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "Paquet refusé : $dir est une construction « $type », sans optimisation." >&2; exit 1 ;;
esac
out="$dir/package"
rm -rf "$out/_CPack_Packages" "$out"/fendix_*.deb
(cd "$dir" && cpack --config CPackConfig.cmake -B "$out" >/dev/null)
ls "$out"/fendix_*_amd64.deb
