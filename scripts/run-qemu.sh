#!/bin/bash
# Run DOS programs on QEMU + SeaBIOS without DOS, from the GEOMCHK boot
# disk. See --help (boot/run-lib.sh has the shared part).
#
# QEMU: machine pc (IDE disks) or q35 (AHCI disks), or virtio disks on
# either; TCG, 32 MiB, no display. The boot floppy is attached read-only.
# IDE and AHCI disks cannot be attached read-only in QEMU, so every --disk
# is attached with snapshot=on (writes go to a temporary overlay) and its
# digest is compared before and after; --writable-disk images are attached
# writable. The console comes from port E9h (-debugcon); the DOS services
# end the run through isa-debug-exit (QEMU's exit status = 2 x status + 1).
ME=run-qemu
EMULATOR_NAME="QEMU + SeaBIOS"
. "$(dirname "$0")/../boot/run-lib.sh"

machine=pc
interface=ide

runner_usage_options() {
    cat <<'EOF'
QEMU options:
  --machine pc|q35    pc: the hard disks are IDE (default); q35: AHCI
  --virtio            attach the hard disks as virtio-blk instead
EOF
}

runner_option() {
    case $1 in
        --machine)
            [ $# -ge 2 ] || br_die "--machine needs pc or q35"
            case $2 in pc|q35) machine=$2 ;; *) br_die "--machine must be pc or q35" ;; esac
            RUNNER_SHIFT=2 ;;
        --virtio) interface=virtio; RUNNER_SHIFT=1 ;;
        *) return 1 ;;
    esac
}

runner_max_disks() {
    if [ $interface = virtio ]; then echo 8; elif [ $machine = q35 ]; then echo 6; else echo 4; fi
}

br_parse "$@"
br_prepare qemu-system-x86
command -v qemu-system-i386 >/dev/null 2>&1 || br_die "qemu-system-i386 is missing"

drives=()
for i in "${!BR_DISKS[@]}"; do
    # QEMU's option syntax doubles a comma inside a value.
    drive_option="file=${BR_DISKS[$i]//,/,,},format=raw,if=$interface,index=$i"
    [ "${BR_DISK_MODES[$i]}" = writable ] || drive_option+=",snapshot=on"
    drives+=(-drive "$drive_option")
done

# QEMU puts its snapshot overlays in TMPDIR.
TMPDIR=$BR_WORK timeout --kill-after=5 "$BR_TIMEOUT" \
    qemu-system-i386 -machine "$machine" -accel tcg -m 32 -display none -no-reboot \
        -nodefaults -monitor none -parallel none \
        -drive "file=${BR_BOOT_IMAGE//,/,,},format=raw,if=floppy,readonly=on" -boot a \
        "${drives[@]}" \
        -debugcon "file:$BR_LOG" -serial "file:$BR_WORK/com1.txt" \
        -device isa-debug-exit,iobase=0xf4,iosize=4 \
    </dev/null >"$BR_WORK/qemu.out" 2>&1 &
br_wait_console $!
qemu_rc=$?
case $qemu_rc in
    1|3|5) how="status $(( (qemu_rc - 1) / 2 ))" ;;
    124|137) how=timeout ;;
    *) how="QEMU exit status $qemu_rc"
       [ -s "$BR_WORK/qemu.out" ] && sed 's/^/  qemu: /' "$BR_WORK/qemu.out" >&2 ;;
esac
br_finish "$how"
