#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what a Linux desktop needs:
# the program, its tools and starter in bin, the user guide, a valid desktop file naming the
# starter and the icon, and the icon in the icon theme.
#   install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for program in volumica volumica_catalogue volumica_guide volumica-start; do
  test -x "$prefix/bin/$program" || { echo "missing: bin/$program"; exit 1; }
done
test -s "$prefix/share/doc/volumica/Leírás.pdf" || { echo "missing: the user guide"; exit 1; }
desktop="$prefix/share/applications/volumica.desktop"
test -f "$desktop" || { echo "missing: $desktop"; exit 1; }
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (scripts/setup installs it)"; exit 1; }
desktop-file-validate "$desktop"
grep -qx 'Exec=volumica-start' "$desktop"
grep -qx 'Icon=volumica' "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/volumica.svg" || { echo "missing: the icon"; exit 1; }
# The starter makes the catalogue in the data folder and runs the installed program there.
home=$(mktemp -d)
XDG_DATA_HOME="$home" "$prefix/bin/volumica-start" --version | grep -qx 'volumica 1.0.0.0'
test -f "$home/volumica/K_data.qdbt" || { echo "the starter made no catalogue"; exit 1; }
test -f "$home/volumica/Leírás.pdf" || { echo "the starter put no user guide beside the catalogue"; exit 1; }
rm -rf "$home"
echo "installed and valid"
