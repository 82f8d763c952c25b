#!/bin/sh
# Builds the workbook reader's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it over seed workbooks written by the seed program.
#   scripts/fuzz-xlsx.sh [inputs] [more libFuzzer options...]   (default: 20000 inputs)
# The build and the growing corpus stay in build/fuzz (KADRIX_FUZZ_DIR); a finding is left
# there as crash-* / leak-* / timeout-* and the script fails. The inputs of fuzz/regressions (one
# per fault found and mended) run first.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-20000}
[ $# -gt 0 ] && shift
out=${KADRIX_FUZZ_DIR:-build/fuzz}
mkdir -p "$out/corpus"
CLANGXX=${CLANGXX:-clang++}

qt_cflags=$(pkg-config --cflags Qt6Core)
qt_libs=$(pkg-config --libs Qt6Core)
zip_cflags=$(pkg-config --cflags minizip)
zip_libs=$(pkg-config --libs minizip)

# The target: the reader's sources built with the sanitizers, Qt and minizip as installed.
# shellcheck disable=SC2086
"$CLANGXX" -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DQT_NO_KEYWORDS -DQT_USE_QSTRINGBUILDER -DQT_NO_CAST_FROM_BYTEARRAY \
    -Isrc/datatools/xlsx -Isrc/app/core $qt_cflags $zip_cflags \
    fuzz/xlsx_reader_fuzz.cpp src/datatools/xlsx/*.cpp \
    -o "$out/xlsx_reader_fuzz" $qt_libs $zip_libs

# The seeds.
# shellcheck disable=SC2086
"$CLANGXX" -std=c++20 -O1 -fPIC $qt_cflags fuzz/xlsx_fuzz_seeds.cpp \
    -o "$out/xlsx_fuzz_seeds" $qt_libs $zip_libs -lz
"$out/xlsx_fuzz_seeds" "$out/corpus"

# Inputs that once found a fault must stay answered.
"$out/xlsx_reader_fuzz" fuzz/regressions/* >"$out/regressions.log" 2>&1 || {
    cat "$out/regressions.log"
    exit 1
}

cd "$out"
exec ./xlsx_reader_fuzz -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/fuzz/xlsx.dict" -print_final_stats=1 "$@" corpus
