#!/usr/bin/env bash
# Builds the Debian package of the converter from the build tree (build/, or $VP_BUILD_DIR,
# configured and built first when needed) and checks it: lintian on the package,
# desktop-file-validate and appstreamcli on the desktop files, then the package unpacked into
# a scratch root with dpkg -x, where the installed vellumport-cli shows its version and
# converts a mailbox with the template of the installed tree. Prints the package's path.
# Extra arguments go to cmake when it configures.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD
build_dir="${VP_BUILD_DIR:-build}"

scripts/install-deps.sh
scripts/build.sh "$@" >/dev/null
(cd "$build_dir" && cpack -G DEB >/dev/null)
package=$(ls -t "$build_dir"/vellumport_*.deb | head -n 1)
echo "package: $package"

echo "== dpkg-deb --info"
dpkg-deb --info "$package" | sed -n '/Package:/,$p'

echo "== lintian"
# --fail-on error: warnings are shown but do not fail the check.
lintian --fail-on error --tag-display-limit 0 "$package"

echo "== desktop-file-validate"
desktop-file-validate resources/desktop/vellumport.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net resources/desktop/org.quillborough.vellumport.metainfo.xml

echo "== the installed tree"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$package" "$scratch/root"
installed="$scratch/root/usr"
for file in bin/vellumport bin/vellumport-cli share/vellumport/sample.nsf \
  share/applications/vellumport.desktop share/mime/packages/vellumport.xml \
  share/icons/hicolor/scalable/apps/vellumport.svg share/icons/hicolor/48x48/apps/vellumport.png \
  share/metainfo/org.quillborough.vellumport.metainfo.xml share/man/man1/vellumport.1.gz \
  share/man/man1/vellumport-cli.1.gz share/bash-completion/completions/vellumport-cli \
  share/doc/vellumport/copyright; do
  if [ ! -e "$installed/$file" ]; then
    echo "package-check: $file is missing from the package" >&2
    exit 1
  fi
done
version=$("$installed/bin/vellumport-cli" --version)
echo "$version"
[ "$version" = "vellumport-cli $(dpkg-deb -f "$package" Version)" ]
QT_QPA_PLATFORM=offscreen "$installed/bin/vellumport" --version
man -l "$installed/share/man/man1/vellumport-cli.1.gz" | grep -q 'Exit status'

# A conversion run from the installed tree alone: no template lies beside the installed
# executables, so the one in share/vellumport is the one found, and the scratch files go
# into the scratch folder.
if [ -e "$installed/bin/sample.nsf" ]; then
  echo "package-check: sample.nsf lies in bin/ of the package" >&2
  exit 1
fi
mkdir "$scratch/out"
mailbox="$root_dir/tests/fixtures/save/inbox.mbox"
(cd "$scratch" && TMPDIR="$scratch" "$installed/bin/vellumport-cli" convert --verbose \
  --new "$scratch/out" "$mailbox" >"$scratch/database.txt" 2>"$scratch/log.txt") || {
  status=$?
  cat "$scratch/log.txt" >&2
  echo "package-check: the installed vellumport-cli convert ended with status $status" >&2
  exit 1
}
database=$(cat "$scratch/database.txt")
saved=$(grep -c '  is saving\.\.\.\.$' "$scratch/log.txt")
"$installed/bin/vellumport-cli" nsf dump "$database" >/dev/null
echo "converted $mailbox into $database: $saved messages"
[ "$saved" -eq 3 ]
echo "package-check: ok"
echo "$package"
