#!/bin/bash
# Prints the figures of the DOS executables: file size and the memory each
# asks DOS for (paragraphs of 16 bytes, PSP included).
# Usage: scripts/benchmark.sh DOS_EXE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: benchmark.sh DOS_EXE_DIR}

printf '%-10s %10s %12s %12s\n' program bytes paragraphs "memory KiB"
for exe in GEOMCHK FDPTVIEW; do
    line=$(bash "$here/exe-info.sh" "$dir/$exe.EXE")
    bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$line")
    paragraphs=$(sed -n 's/.*paragraphs=\([0-9]*\).*/\1/p' <<<"$line")
    printf '%-10s %10d %12d %12.1f\n' "$exe" "$bytes" "$paragraphs" "$(awk -v p="$paragraphs" 'BEGIN { print p * 16 / 1024 }')"
done
