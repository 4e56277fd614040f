#!/bin/bash
# Make the GEOMCHK boot disk: a bootable 1.44 MB floppy image that is also
# a plain FAT12 disk, or the same as a hard-disk (USB stick) image with an
# MBR and one FAT12 partition. See usage() and boot/README.md.
set -u
export LC_ALL=C

readonly ME=make-boot-image
repo=$(cd "$(dirname "$0")/.." && pwd)
readonly BOOT_SRC=$repo/boot

usage() {
    cat <<'EOF'
Usage: make-boot-image.sh [OPTION]... -o IMAGE FILE...

Makes IMAGE, a 1.44 MB floppy image that boots into the DOS services of
boot/ and runs the DOS programs of its run list without any DOS, and that is
a valid FAT12 disk at the same time: FILE... (the EXEs, and whatever else)
are copied into its root directory under their own names, upper-cased (they
must be DOS 8.3 names), together with README.TXT and RUNLIST.TXT.

Options:
  -o IMAGE          the image to write (replaced when it exists)
  --hard-disk       make a hard-disk image (7.9 MiB) instead: a master boot
                    record (boot/mbr.S) and one active FAT12 partition
                    (sectors 63-16127, 16 heads x 63 sectors) holding the
                    same boot sector, DOS services and files. Boots as
                    drive 80h from a USB stick or a hard disk.
  --run "NAME ARGS" one line of the run list: the program NAME.EXE (one of
                    the FILEs) is run with the command tail " ARGS"; repeat
                    for more programs, in order. Without --run every FILE
                    ending in .EXE is run once, without arguments.
  --poweroff        after the last program, report the run's status through
                    QEMU's isa-debug-exit device (port F4h) and Bochs's
                    shutdown port (8900h), so that the emulator ends. Never
                    for a disk meant for a real PC.
  --more            pause the screen every 23 lines (for a real PC)
  --menu SECONDS    show the run list as a boot menu (keys 1-9 run one
                    entry, A all of them) and wait SECONDS (0-99) for a
                    key; then entry 1 runs. With 0 the whole list runs
                    unless a key was typed during the boot: that opens
                    the menu, which then waits for its choice
  --readme FILE     the README.TXT to put on the disk (default:
                    boot/README.TXT)
  --label LABEL     the volume label (default GEOMCHK)
  --date YYYY-MM-DD for a reproducible image: every time stamp on the disk
                    (the volume label, every directory entry) is 12:00:00
                    UTC of that day, and the volume serial number is made
                    from the date. Without --date, SOURCE_DATE_EPOCH in the
                    environment (seconds since 1970) does the same with its
                    own time; without either the files keep their own
                    dates and the label gets the time of the run
  --keep-build DIR  keep the assembled boot sector and DOS services there
  --help            this text

Needs GNU as/ld/objcopy (binutils) and mtools. Exit status 0 on success,
1 on any error (with a message on standard error).
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

image=
runs=()
files=()
poweroff=0
more=0
hard_disk=0
menu=
readme=$BOOT_SRC/README.TXT
label=GEOMCHK
date=
keep=
while [ $# -gt 0 ]; do
    case $1 in
        -o) [ $# -ge 2 ] || die "-o needs a file name"; image=$2; shift 2 ;;
        --run) [ $# -ge 2 ] || die "--run needs \"NAME ARGS\""; runs+=("$2"); shift 2 ;;
        --poweroff) poweroff=1; shift ;;
        --hard-disk) hard_disk=1; shift ;;
        --more) more=1; shift ;;
        --menu)
            [ $# -ge 2 ] || die "--menu needs seconds"
            [[ $2 =~ ^[0-9]{1,2}$ ]] || die "bad --menu '$2' (0-99 seconds)"
            menu=$((10#$2)); shift 2 ;;
        --readme) [ $# -ge 2 ] || die "--readme needs a file"; readme=$2; shift 2 ;;
        --label) [ $# -ge 2 ] || die "--label needs a text"; label=$2; shift 2 ;;
        --date) [ $# -ge 2 ] || die "--date needs YYYY-MM-DD"; date=$2; shift 2 ;;
        --keep-build) [ $# -ge 2 ] || die "--keep-build needs a folder"; keep=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; files+=("$@"); break ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) files+=("$1"); shift ;;
    esac
done
[ -n "$image" ] || die "no image given (-o IMAGE; see --help)"
[ -f "$readme" ] || die "README '$readme' not found"
[[ $label =~ ^[A-Z0-9_-]{1,11}$ ]] || die "bad volume label '$label' (1-11 of A-Z 0-9 _ -)"
# epoch: the one time of every stamp on a reproducible image.
epoch=
if [ -n "$date" ]; then
    [[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && epoch=$(date -u -d "$date 12:00:00" +%s 2>/dev/null) ||
        die "bad --date '$date' (want YYYY-MM-DD)"
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]{1,11}$ ]] || die "bad SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' (want seconds since 1970)"
    epoch=$SOURCE_DATE_EPOCH
fi
if [ -n "$epoch" ]; then
    # FAT keeps local time from 1980 to 2107; mtools takes the time of every
    # stamp it writes from SOURCE_DATE_EPOCH, in the time zone TZ.
    year=$(date -u -d "@$epoch" +%Y)
    [ "$year" -ge 1980 ] && [ "$year" -le 2107 ] || die "the date $(date -u -d "@$epoch") is outside what FAT can hold (1980-2107)"
    export SOURCE_DATE_EPOCH=$epoch TZ=UTC
fi
for tool in as ld objcopy mformat mcopy mdir; do
    command -v $tool >/dev/null 2>&1 || die "$tool is missing (Debian packages binutils, mtools)"
done

# ---- the files and the run list ------------------------------------------

declare -A dos_names=()
names=()
for f in "${files[@]}"; do
    [ -f "$f" ] && [ -r "$f" ] || die "'$f' is not a readable file"
    n=${f##*/}
    n=${n^^}
    name_re='^[A-Z0-9_$~!#%&@-]{1,8}(\.[A-Z0-9_$~!#%&@-]{1,3})?$'
    [[ $n =~ $name_re ]] ||
        die "'$f': '$n' is not a DOS 8.3 file name"
    case $n in RUNLIST.TXT|README.TXT) die "'$f': $n is made by this script" ;; esac
    [ -z "${dos_names[$n]:-}" ] || die "two files are called $n"
    dos_names[$n]=$f
    names+=("$n")
done
if [ ${#runs[@]} -eq 0 ]; then
    for n in "${names[@]}"; do
        [[ $n == *.EXE ]] && runs+=("$n")
    done
fi
runlist=
[ $poweroff = 1 ] && runlist+=$'.poweroff\r\n'
[ $more = 1 ] && runlist+=$'.more\r\n'
[ -n "$menu" ] && runlist+=".menu $menu"$'\r\n'
for r in "${runs[@]}"; do
    [[ $r =~ ^[\ -~]*$ ]] || die "run line '$r' holds a control or non-ASCII character"
    read -r prog rest <<<"$r"
    [ -n "$prog" ] || die "empty run line"
    [ -n "${dos_names[${prog^^}]:-}" ] || die "run line '$r': ${prog^^} is not among the files"
    # The command tail is " " + the arguments as given; DOS allows 126 characters.
    tail_text=${r#*"$prog"}
    [ ${#tail_text} -le 126 ] || die "run line '$r': the command tail has more than 126 characters"
    [[ $prog != .* && $prog != \;* ]] || die "run line '$r' must start with a program name"
    runlist+="${prog^^}$tail_text"$'\r\n'
done
[ ${#runlist} -le 2047 ] || die "the run list has more than 2047 bytes"

# ---- assemble the boot sector and the DOS services -------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/$ME.XXXXXXXX") || die "cannot make a temporary folder"
trap 'rm -rf -- "$work"' EXIT

assemble() {  # assemble SOURCE BASE OUT
    as --32 -I "$BOOT_SRC" -o "$work/$3.o" "$1" || return 1
    ld -m elf_i386 -Ttext="$2" -e _start -o "$work/$3.elf" "$work/$3.o" || return 1
    objcopy -O binary -j .text "$work/$3.elf" "$work/$3.bin"
}
assemble "$BOOT_SRC/bootsect.S" 0x7C00 bootsect || die "cannot assemble boot/bootsect.S"
assemble "$BOOT_SRC/dosserv.S" 0x0600 dosserv || die "cannot assemble boot/dosserv.S"
assemble "$BOOT_SRC/mbr.S" 0x0600 mbr || die "cannot assemble boot/mbr.S"
[ "$(stat -c %s "$work/mbr.bin")" = 440 ] || die "the MBR code is not 440 bytes"
[ "$(stat -c %s "$work/bootsect.bin")" = 512 ] || die "the boot sector is not 512 bytes"
serv_bytes=$(stat -c %s "$work/dosserv.bin")
serv_sectors=$(( (serv_bytes + 511) / 512 ))
# The boot sector reads the reserved sectors from the first track (18 sectors).
[ $serv_sectors -le 17 ] || die "the DOS services take $serv_sectors sectors; at most 17 fit on the first track"
reserved=$((serv_sectors + 1))
if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$work/bootsect.bin" "$work/dosserv.bin" "$work/dosserv.elf" "$work/mbr.bin" "$keep/" ||
        die "cannot copy the build to '$keep'"
fi

# ---- the image -------------------------------------------------------------

tmp_image=$work/boot.img
serial=()
if [ -n "$epoch" ]; then
    serial=(-N "$(date -u -d "@$epoch" +%Y%m%d)")
fi
# The hard-disk image: 16 cylinders of 16 heads x 63 sectors (16128
# sectors); the partition fills them after the first track. A size of
# whole cylinders matters: QEMU guesses 16 x 63 from the partition table
# and tells SCSI and USB drivers so, and SeaBIOS keeps such a geometry
# only when the size is whole cylinders of it (for 8 MiB it would make 64
# sectors per track of it, which AH=08h cannot express).
readonly HD_SECTORS=16128 PART_START=63 PART_END=16127
# le32 VALUE: four bytes, little-endian, as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# chs LBA: the three CHS bytes of a partition entry (16 heads x 63 sectors).
chs() {
    local c=$(($1 / 1008)) h=$(($1 / 63 % 16)) s=$(($1 % 63 + 1))
    printf '\\x%02x\\x%02x\\x%02x' $h $((s | (c >> 8 & 3) << 6)) $((c & 255))
}
if [ $hard_disk = 1 ]; then
    truncate -s $((HD_SECTORS * 512)) "$tmp_image" || die "cannot create the image"
    fs=$tmp_image@@$((PART_START * 512))
    mformat -i "$fs" -T $((PART_END - PART_START + 1)) -h 16 -s 63 -H $PART_START -R "$reserved" -r 14 -c 8 \
        -B "$work/bootsect.bin" -v "$label" "${serial[@]}" :: || die "mformat failed"
    # The BPB's drive number: 80h, as DOS expects on a hard disk.
    printf '\x80' | dd of="$tmp_image" bs=1 seek=$((PART_START * 512 + 0x24)) conv=notrunc status=none ||
        die "cannot write the drive number"
    dd if="$work/dosserv.bin" of="$tmp_image" bs=512 seek=$((PART_START + 1)) conv=notrunc status=none ||
        die "cannot write the DOS services"
    # The MBR: code, disk signature 0, one active FAT12 entry (type 01h),
    # three empty ones, 55AAh.
    {
        cat "$work/mbr.bin"
        printf '\0\0\0\0\0\0'
        printf "\\x80$(chs $PART_START)\\x01$(chs $PART_END)$(le32 $PART_START)$(le32 $((PART_END - PART_START + 1)))"
        head -c 48 /dev/zero
        printf '\x55\xaa'
    } >"$work/mbr.sector" || die "cannot make the MBR"
    [ "$(stat -c %s "$work/mbr.sector")" = 512 ] || die "the MBR is not 512 bytes"
    dd if="$work/mbr.sector" of="$tmp_image" bs=512 conv=notrunc status=none || die "cannot write the MBR"
    vbr_offset=$((PART_START * 512))
else
    truncate -s 1474560 "$tmp_image" || die "cannot create the image"
    fs=$tmp_image
    mformat -i "$fs" -f 1440 -R "$reserved" -B "$work/bootsect.bin" -v "$label" "${serial[@]}" :: ||
        die "mformat failed"
    dd if="$work/dosserv.bin" of="$tmp_image" bs=512 seek=1 conv=notrunc status=none || die "cannot write the DOS services"
    vbr_offset=0
fi

printf '%s' "$runlist" >"$work/RUNLIST.TXT"
# README with DOS line ends.
sed 's/\r$//; s/$/\r/' "$readme" >"$work/README.TXT"
copy_in() {  # copy_in SOURCE DOSNAME
    local src=$1
    local keep_time=(-m)
    # On a reproducible image mcopy stamps the entry with SOURCE_DATE_EPOCH.
    [ -z "$epoch" ] || keep_time=()
    MTOOLS_NO_VFAT=1 mcopy -i "$fs" "${keep_time[@]}" -o -- "$src" "::$2"
}
for n in "${names[@]}"; do
    copy_in "${dos_names[$n]}" "$n" || die "cannot copy ${dos_names[$n]} onto the image"
done
copy_in "$work/README.TXT" README.TXT || die "cannot copy README.TXT onto the image"
copy_in "$work/RUNLIST.TXT" RUNLIST.TXT || die "cannot copy RUNLIST.TXT onto the image"

# The boot sector code and the services must still be what was assembled.
cmp -s <(tail -c +63 "$work/bootsect.bin") <(tail -c +$((vbr_offset + 1)) "$tmp_image" | head -c 512 | tail -c +63) ||
    die "mformat changed the boot sector code"
cmp -s "$work/dosserv.bin" <(tail -c +$((vbr_offset + 513)) "$tmp_image" | head -c "$serv_bytes") ||
    die "the DOS services sectors were overwritten"
if [ $hard_disk = 1 ]; then
    cmp -s "$work/mbr.bin" <(head -c 440 "$tmp_image") || die "the MBR was overwritten"
fi
mv -f -- "$tmp_image" "$image" || die "cannot write '$image'"
exit 0
