#!/usr/bin/env bash
# Prints how much memory a DOS EXE asks DOS for, one line per file:
#
#   NAME bytes=N paragraphs=P
#
# NAME is the file name without folder and extension, N the file size, P
# the size of the memory block DOS gives the program: the PSP (10h
# paragraphs), the load module rounded up to whole paragraphs, and the
# minimum allocation of the MZ header. The EXEs of this project set maximum
# = minimum allocation, so P is exact. With --detail the line goes on with
# load=, min=, max=, cs:ip= and ss:sp= (hexadecimal words from the header).
set -euo pipefail

detail=0
if [ "${1:-}" = "--detail" ]; then
    detail=1
    shift
fi
if [ "$#" -eq 0 ]; then
    echo "usage: $0 [--detail] FILE.EXE..." >&2
    exit 2
fi

status=0
for file in "$@"; do
    name=$(basename -- "$file")
    name=${name%.*}
    if [ ! -f "$file" ]; then
        echo "exe-info: $file: no such file" >&2
        status=1
        continue
    fi
    bytes=$(stat -L -c %s -- "$file")
    if [ "$bytes" -lt 32 ]; then
        echo "exe-info: $file: too short for an MZ header" >&2
        status=1
        continue
    fi
    # The first 14 words of the header.
    # shellcheck disable=SC2207
    w=($(od -An -v -tu2 -N28 -- "$file"))
    if [ "${w[0]}" != 23117 ]; then   # "MZ"
        echo "exe-info: $file: not an MZ executable" >&2
        status=1
        continue
    fi
    last=${w[1]} pages=${w[2]} header=${w[4]} min=${w[5]} max=${w[6]}
    image=$((pages * 512 - header * 16))
    if [ "$last" -ne 0 ]; then
        image=$((image - (512 - last)))
    fi
    load=$(((image + 15) / 16))
    paragraphs=$((16 + load + min))
    if [ "$detail" = 1 ]; then
        printf '%s bytes=%d paragraphs=%d load=%d min=%d max=%d cs:ip=%04X:%04X ss:sp=%04X:%04X\n' \
            "$name" "$bytes" "$paragraphs" "$load" "$min" "$max" "${w[11]}" "${w[10]}" "${w[7]}" "${w[8]}"
    else
        echo "$name bytes=$bytes paragraphs=$paragraphs"
    fi
done
exit $status
