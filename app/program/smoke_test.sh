#!/usr/bin/env bash
# Smoke test of the built program: scripts/run in a fresh data folder, offscreen, until the
# main window has opened the catalogue's 21 tables (each open table has its lock file).
#   smoke_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

XDG_DATA_HOME="$home" VOLUMICA_BUILD="$build_dir" QT_QPA_PLATFORM=offscreen \
  "$source_dir/scripts/run" >"$home/output.txt" 2>&1 &
pid=$!
data="$home/volumica"
# The splash stays 5 s; then the forms are made and the tables opened.
for _ in $(seq 1 120); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended early:"; cat "$home/output.txt"; exit 1
  fi
  locks=$( (find "$data" -maxdepth 1 -name '*.qdbl' 2>/dev/null || true) | wc -l)
  if [ "$locks" -eq 21 ]; then
    test -f "$data/volumica.qdbd"
    echo "21 tables open in $data"
    exit 0
  fi
  sleep 0.5
done
echo "the tables were not opened (lock files: $locks)"; cat "$home/output.txt"; exit 1
