#!/bin/sh
# Fails, naming each file and line, when a C++ file of src/, tools/, tests/
# or bench/ is not as the tree's .clang-format writes it. Run by the test
# suite (ctest: guard.format); to fix a file, clang-format-14 -i FILE.
# Version 14, Debian 12's: another version formats some constructs
# differently, and the tree is written as 14 writes it.
#   scripts/check-format.sh [FILE...]   default: every such file
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=$(command -v clang-format-14 || command -v clang-format)
if [ $# -eq 0 ]; then
  set -- $(find src tools tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
"$format" --dry-run --Werror "$@"
echo "$# files formatted as .clang-format says"
