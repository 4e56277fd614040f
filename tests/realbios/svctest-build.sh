#!/bin/bash
# Builds the test programs of the boot disk's services into OUTDIR:
#   SVCTINY.EXE  svctest.S in the programs' own layout (32-byte header,
#                CS = SS = FFF0h relative, IP = 100h)
#   SVCSEG.EXE   svctest.S in a classic layout (544-byte header, CS = 0
#                relative, its own stack segment)
#   RELOC.EXE    SVCTINY.EXE with one relocation entry announced
#   SHORT.EXE    SVCTINY.EXE cut short: its header promises more pages
#   NOMEM.EXE    SVCTINY.EXE asking for FFFFh paragraphs at the least
#   NOTEXE.EXE   a text file
# Prints "BLOCK name paragraphs" for the two SVC programs (the memory their
# headers ask for, PSP included).
# Usage: svctest-build.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: svctest-build.sh OUTDIR}
mkdir -p "$out"

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }

symbol() {  # symbol ELF NAME -> value in decimal
    local v
    v=$(nm "$1" | awk -v n="$2" '$3 == n { print $1 }')
    [ -n "$v" ] || { echo "svctest-build: no symbol $2 in $1" >&2; return 1; }
    echo $((16#$v))
}

# header FILE-BYTES HEADER-PARAGRAPHS RELOCS MIN MAX SS SP IP CS
header() {
    local size=$1 hp=$2
    le16 0x5A4D
    le16 $((size % 512))
    le16 $(((size + 511) / 512))
    le16 "$3"
    le16 "$hp"
    le16 "$4"
    le16 "$5"
    le16 "$6"
    le16 "$7"
    le16 0
    le16 "$8"
    le16 "$9"
    le16 0x1C
    le16 0
    le16 0
    le16 0
    head -c $((hp * 16 - 32)) /dev/zero
}

build() {  # build NAME TINY ORG HEADER-PARAGRAPHS
    local name=$1 tiny=$2 org=$3 hp=$4 w=$out/$1
    as --32 --defsym TINY="$tiny" -o "$w.o" "$here/svctest.S"
    ld -m elf_i386 -Ttext="$org" -e _start -o "$w.elf" "$w.o"
    objcopy -O binary -j .text "$w.elf" "$w.bin"
    local paragraphs stack_top block bytes
    paragraphs=$(symbol "$w.elf" image_paragraphs)
    stack_top=$(symbol "$w.elf" STACK_TOP)
    block=$(symbol "$w.elf" BLOCK_PARAGRAPHS)
    bytes=$(stat -c %s "$w.bin")
    [ "$bytes" -eq $((paragraphs * 16)) ] || { echo "svctest-build: $name is $bytes bytes, not whole paragraphs" >&2; return 1; }
    local extra=$((block - 0x10 - paragraphs))
    if [ "$tiny" = 1 ]; then
        header $((hp * 16 + bytes)) "$hp" 0 $extra $extra 0xFFF0 "$stack_top" 0x100 0xFFF0 >"$w.hdr"
    else
        header $((hp * 16 + bytes)) "$hp" 0 $extra $extra "$paragraphs" "$stack_top" 0 0 >"$w.hdr"
    fi
    cat "$w.hdr" "$w.bin" >"$out/$name.EXE"
    echo "BLOCK $name $block"
}

build SVCTINY 1 0x100 2
build SVCSEG 0 0 0x22

tiny=$out/SVCTINY.EXE
# Relocation count (offset 6) = 1.
{ head -c 6 "$tiny"; le16 1; tail -c +9 "$tiny"; } >"$out/RELOC.EXE"
# The first 2048 bytes only, with the header of the whole file.
head -c 2048 "$tiny" >"$out/SHORT.EXE"
# Minimum allocation (offset 0Ah) = FFFFh.
{ head -c 10 "$tiny"; le16 0xFFFF; tail -c +13 "$tiny"; } >"$out/NOMEM.EXE"
printf 'This is not a program.\r\n' >"$out/NOTEXE.EXE"
