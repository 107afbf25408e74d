#!/usr/bin/env bash
# The command-line programs answer --help and --version and refuse unknown options, without
# doing their work: no folder named after an option is ever made.
#   command_line_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for program in "$build_dir/tools/volumica_catalogue" "$build_dir/tools/volumica_guide" "$build_dir/app/program/volumica"; do
  name=$(basename "$program")
  for option in --help -h; do
    "$program" "$option" >out.txt 2>err.txt
    grep -q "^usage: $name" out.txt
    test ! -s err.txt
  done
  "$program" --version >out.txt
  grep -qx "$name 1.0.0.0" out.txt
  status=0
  "$program" --no-such-option >out.txt 2>err.txt || status=$?
  test "$status" -eq 2
  grep -q "unknown option '--no-such-option'" err.txt
  test ! -s out.txt
done
if [ -n "$(ls -A "$work" | grep -v -e '^out.txt$' -e '^err.txt$')" ]; then
  echo "files were made:"; ls -A "$work"; exit 1
fi
echo "command lines answered"
