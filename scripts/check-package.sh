#!/usr/bin/env bash
# Checks a built Debian package of Fendix ($1, or the one scripts/package.sh made in build/):
# its control data and contents, that Depends names no build tools, the desktop entry, the
# AppStream metainfo, lintian (no errors; warnings are shown), and that the packaged
# programs run and say the version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$root"/build/package/fendix_*_amd64.deb)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== dpkg-deb --info"
dpkg-deb --info "$deb"
echo "== dpkg-deb --contents"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"

depends=$(dpkg-deb --field "$deb" Depends)
if grep -Eq -- '-dev\b|build-essential|cmake|g\+\+|nodejs|npm' <<<"$depends"; then
  echo "Depends nomme des outils de construction : $depends" >&2
  exit 1
fi
for needed in /usr/bin/fendix /usr/bin/fendix-cli /usr/share/applications/io.fendix.app.desktop \
  /usr/share/metainfo/io.fendix.app.metainfo.xml /usr/share/man/man1/fendix.1.gz \
  /usr/share/man/man1/fendix-cli.1.gz /usr/share/icons/hicolor/scalable/apps/io.fendix.app.svg; do
  grep -q " \.$needed\$" <<<"$contents" || { echo "Absent du paquet : $needed" >&2; exit 1; }
done

dpkg-deb --extract "$deb" "$work"
echo "== desktop-file-validate"
desktop-file-validate "$work/usr/share/applications/io.fendix.app.desktop"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net --pedantic "$work/usr/share/metainfo/io.fendix.app.metainfo.xml"

version=$(dpkg-deb --field "$deb" Version)
for program in fendix fendix-cli; do
  said=$("$work/usr/bin/$program" --version)
  [ "$said" = "Fendix ${version/\~/-}" ] || { echo "$program --version dit « $said »" >&2; exit 1; }
done

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian"
  lintian --fail-on error --tag-display-limit 0 "$deb"
else
  echo "== lintian absent de cette machine : vérification sautée"
fi
echo "Paquet vérifié : $deb"
