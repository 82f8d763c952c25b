#!/bin/sh
# Fails when a tracked C++ file differs from what .clang-format makes of it; lists the files.
# check-format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    echo "$files" | xargs "$CLANG_FORMAT" -i
    exit 0
fi
drift=""
for f in $files; do
    "$CLANG_FORMAT" "$f" | cmp -s - "$f" || drift="$drift $f"
done
if [ -n "$drift" ]; then
    echo "Formatting differs from .clang-format in:"
    for f in $drift; do echo "  $f"; done
    echo "Run scripts/check-format.sh --fix"
    exit 1
fi
echo "Formatting matches .clang-format"
