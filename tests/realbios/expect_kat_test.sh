#!/bin/bash
# Known-answer test of expect.sh, the generator that writes the expected
# reports of the disk interfaces (interfaces_test.sh): for the setups whose
# reports the expected-report set keeps (tests/expected/reports.txt), it
# must print those files byte for byte. No emulator runs.
#
# Usage: expect_kat_test.sh REPO
REPO=${1:?usage: expect_kat_test.sh REPO}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/expect.sh"

# fdpt_geometry SAMPLE: "C H S" or "LC LH LS PC PH PS" of its table on
# SeaBIOS and the Bochs BIOS (both translate the same way).
fdpt_geometry() {
    local s l p
    s=$(bash "$REPO/scripts/make-sample-disks.sh" --sectors "$1")
    l=$(logical_chs "$s")
    p=$(phys_chs "$s")
    if [ "$l" = "$p" ]; then echo "$p"; else echo "$l $p"; fi
}

# generate BIOS BUS FLOPPY PROGRAM [ARG]...: the report expect.sh writes
# for the sample disks chs odd big huge (DOSBox: chs odd).
generate() {
    local bios=$1 bus=$2 floppy=$3 program=$4
    shift 4
    local samples=(chs odd big huge)
    [ "$bios" = dosbox ] && samples=(chs odd)
    if [ "$program" = fdptview ]; then
        if [ "$bios" = dosbox ]; then
            fdptview_report $((0xF000)) $((0x1160)) $((0xF000)) $((0x1180)) \
                "65 16 63" "0 0 0" "1984 16 63" "0 0 0" "1984 16 63"
        else
            fdptview_report $((0x9FC0)) $((0x3D)) $((0x9FC0)) $((0x4D)) \
                "$(fdpt_geometry chs)" "$(fdpt_geometry odd)" "0 0 0" "0 0 0" "$(fdpt_geometry odd)"
        fi
        return
    fi
    local args=" $* " noext=0 search=0 slot s
    [[ $args == *" /E "* ]] && noext=1 && L "INT 13 Extension Disabled."
    [[ $args == *" /A "* ]] && L "ATA IDENTIFY Call Enabled."
    [[ $args == *" /S "* ]] && search=1 && L "Dichotomy Hidden Sectors Search."
    [ "$floppy" = 1 ] && expect_floppy
    for slot in "${!samples[@]}"; do
        s=${samples[$slot]}
        if [ $search = 1 ]; then
            expect_hard_disk "$bios" "$bus" "$slot" "$s" "$noext"
        else
            expect_hard_disk "$bios" "$bus" "$slot" "$s" "$noext" | no_search_lines
        fi
    done
}

# setup of the set | BIOS BUS FLOPPY as expect.sh takes them
setups=(
    "seabios-pc-ide|seabios ide 1"
    "seabios-q35-ahci|seabios ahci 1"
    "seabios-virtio|seabios virtio 1"
    "bochs|bochs bochs 1"
    "dosbox|dosbox none 0"
)
for c in "${setups[@]}"; do
    IFS='|' read -r setup how <<<"$c"
    # shellcheck disable=SC2086
    set -- $how
    while IFS='|' read -r file _ line; do
        read -r program args <<<"$line"
        program=${program%.EXE}
        # shellcheck disable=SC2086
        generate "$1" "$2" "$3" "${program,,}" $args >"$work/kat.out"
        same "$setup: expect.sh writes $file for ${line}" "$EXPECTED/$file" "$work/kat.out"
    done < <(expected_runs "$setup")
done

finish
