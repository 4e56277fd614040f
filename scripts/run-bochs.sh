#!/bin/bash
# Run DOS programs on Bochs 2.7 and its own BIOS without DOS, from the
# GEOMCHK boot disk. See --help (boot/run-lib.sh has the shared part).
#
# Bochs: BIOS-bochs-latest, the LGPL VGA BIOS, 32 MiB, up to four ATA disks
# (ata0 master/slave, ata1 master/slave, drives 80h-83h in that order) with
# the geometry Bochs detects from the image size. Every --disk is attached
# in Bochs's "volatile" mode (writes go to a temporary redo log) and its
# digest is compared before and after; --writable-disk images are attached
# "flat", writable. The boot floppy is write-protected.
#
# Debian's Bochs has no display-less GUI: the RFB display with timeout=0
# serves a VNC port on loopback without waiting for a viewer; each run binds
# the first free port from 5900 on, so runs side by side need no lock. The
# console comes from COM1 (a file); the DOS services end the run through
# Bochs's shutdown port. Bochs always exits with status 1, so the result is
# read from the console log alone. A floppy read at cylinder 80 (which
# GEOMCHK /S makes on drive 00h) is a "panic" of Bochs's floppy controller;
# the configuration turns that one into a report so that the run goes on.
ME=run-bochs
EMULATOR_NAME="Bochs"
. "$(dirname "$0")/../boot/run-lib.sh"

ips=5000000

runner_usage_options() {
    cat <<'EOF'
Bochs options:
  --ips N             emulated instructions per second (default 5000000)
EOF
}

runner_option() {
    case $1 in
        --ips)
            [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]{3,9}$ ]] || br_die "--ips needs a number (1000 or more)"
            ips=$2; RUNNER_SHIFT=2 ;;
        *) return 1 ;;
    esac
}

runner_max_disks() { echo 4; }

br_parse "$@"
br_prepare bochs bochsbios vgabios
command -v bochs >/dev/null 2>&1 || br_die "bochs is missing"
bios=/usr/share/bochs/BIOS-bochs-latest
vgabios=/usr/share/vgabios/vgabios.bin
[ -f "$bios" ] || br_die "$bios is missing (Debian package bochsbios)"
[ -f "$vgabios" ] || br_die "$vgabios is missing (Debian package vgabios)"

# Bochs's configuration has no quoting of its own: paths must be plain.
for f in "$BR_WORK" "${BR_DISKS[@]}"; do
    [[ $f =~ ^[A-Za-z0-9/._+-]+$ ]] || br_die "Bochs cannot take the path '$f' (only A-Z a-z 0-9 / . _ + - are safe)"
done

slots=(ata0-master ata0-slave ata1-master ata1-slave)
rc=$BR_WORK/bochsrc
{
    echo "megs: 32"
    echo "romimage: file=$bios"
    echo "vgaromimage: file=$vgabios"
    echo "floppya: 1_44=$BR_BOOT_IMAGE, status=inserted, write_protected=1"
    echo "boot: floppy"
    echo "ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14"
    echo "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15"
    for i in "${!BR_DISKS[@]}"; do
        mode=volatile
        [ "${BR_DISK_MODES[$i]}" = user ] || mode=flat
        echo "${slots[$i]}: type=disk, path=${BR_DISKS[$i]}, mode=$mode"
    done
    echo 'display_library: rfb, options="timeout=0"'
    echo "port_e9_hack: enabled=1"
    echo "com1: enabled=1, mode=file, dev=$BR_LOG"
    echo "clock: sync=none, time0=local"
    echo "cpu: ips=$ips"
    echo "log: $BR_WORK/bochs.log"
    echo "panic: action=fatal, floppy=report"
    echo "error: action=report"
    echo "info: action=ignore"
    echo "debug: action=ignore"
    echo "mouse: enabled=0"
    echo "speaker: enabled=0"
    echo "sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy"
} >"$rc"
echo c >"$BR_WORK/cont.txt"

(
    cd "$BR_WORK" &&
    exec timeout --kill-after=5 "$BR_TIMEOUT" bochs -q -f "$rc" -rc "$BR_WORK/cont.txt"
) </dev/null >"$BR_WORK/bochs.out" 2>&1 &
br_wait_console $!
bochs_rc=$?
case $bochs_rc in
    124|137) how=timeout ;;
    *) how="Bochs exit status $bochs_rc" ;;
esac
if ! grep -aq '^<<< Done' "$BR_LOG"; then
    grep -a -e '\]\[' -e 'PANIC' -e 'exiting' "$BR_WORK/bochs.out" | grep -av 'loaded plugin\|lt_dlhandle' | tail -n 5 | sed 's/^/  bochs: /' >&2
fi
br_finish "$how"
