#!/bin/bash
# Run DOS programs on QEMU + SeaBIOS without DOS, from the GEOMCHK boot
# disk. See --help (boot/run-lib.sh has the shared part).
#
# QEMU: machine pc (IDE disks) or q35 (AHCI disks), or virtio disks on
# either, or any other SeaBIOS disk driver (--bus); TCG, 32 MiB, no
# display. The boot floppy and the boot CD are attached read-only, the boot
# hard disk (a copy made for the run) with snapshot=on.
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
boot_from=floppy
memdisk_options=
keys=()
key_repeat=
boot_layer=,snapshot=on

runner_usage_options() {
    cat <<'EOF'
QEMU options:
  --machine pc|q35    pc: the hard disks are IDE (default); q35: AHCI
  --virtio            attach the hard disks as virtio-blk instead
  --bus NAME          attach the hard disks through another SeaBIOS driver:
                      ide, ahci (q35), virtio-blk, nvme (one controller
                      each), usb-ehci, usb-xhci (one port each), lsi
                      (LSI 53C895A), megasas (MegaRAID SAS), virtio-scsi
                      (one target each on the controller), sd (one
                      sdhci-pci + sd-card; one disk, of a power-of-two
                      size: SeaBIOS gives an SD card no boot priority of
                      its own, so two cards would have no stable order).
                      The disks of nvme, usb-*, lsi, megasas and
                      virtio-scsi get boot indexes after the boot medium,
                      so that their drive order (80h, 81h, ...) is the
                      order given; ide, ahci and virtio-blk disks take the
                      slot of their place
  --boot-from MEDIUM  what the BIOS boots: floppy (the boot floppy as drive
                      00h, default), cd (a CD made from the boot floppy by
                      make-iso.sh, El Torito floppy emulation; the CD takes
                      the last IDE or AHCI port), hd (the hard-disk image of
                      make-boot-image.sh --hard-disk as the first IDE or
                      AHCI disk, drive 80h), usb (that image on a USB stick
                      of its own EHCI controller, drive 80h). With hd and
                      usb the hard disks follow as 81h, 82h, ...;
                      pxe (network boot: QEMU's TFTP serves PXELINUX, which
                      loads the boot floppy, or with "harddisk" in
                      --memdisk-options the hard-disk image, into MEMDISK);
                      ipxe (network boot: iPXE hooks each hard disk as a
                      SAN drive 80h, 81h, ... over HTTP and boots the floppy
                      from it as drive 00h; no disk is attached to QEMU).
                      The network is QEMU's user networking with
                      restrict=on: the guest reaches nothing but QEMU's
                      DHCP and TFTP and, for ipxe, scripts/http-range.pl,
                      which QEMU starts for each of its connections to
                      10.0.2.100:80 and which serves those images read-only
  --memdisk-options OPTS
                      MEMDISK's options for pxe, e.g. "floppy edd" or
                      "harddisk edd" (default: none)
  --writable-boot     with hd or usb: attach the boot hard disk (the copy
                      made for the run) writable, without the throw-away
                      layer, and fail when its digest changed: the proof
                      that the MBR, the boot sector, the DOS services and
                      the programs wrote nothing to the disk they came from
  --press KEY         press KEY on the keyboard (a QEMU key name: 1, 2,
                      spc, ret, ...) once the DOS services have started,
                      0.3 s after the key before; repeatable
  --press-repeat KEY  after those, press KEY every 0.5 s until the run
                      ends (answers every "-- More --" pause of a disk
                      made with --more)
EOF
}

runner_option() {
    case $1 in
        --machine)
            [ $# -ge 2 ] || br_die "--machine needs pc or q35"
            case $2 in pc|q35) machine=$2 ;; *) br_die "--machine must be pc or q35" ;; esac
            RUNNER_SHIFT=2 ;;
        --virtio) interface=virtio; RUNNER_SHIFT=1 ;;
        --writable-boot) boot_layer=; RUNNER_SHIFT=1 ;;
        --press|--press-repeat)
            [ $# -ge 2 ] || br_die "$1 needs a key name"
            [[ $2 =~ ^[a-z0-9_]{1,12}$ ]] || br_die "bad key name '$2'"
            if [ "$1" = --press ]; then keys+=("$2"); else key_repeat=$2; fi
            RUNNER_SHIFT=2 ;;
        --boot-from)
            [ $# -ge 2 ] || br_die "--boot-from needs floppy, cd, hd, usb, pxe or ipxe"
            case $2 in floppy|cd|hd|usb|pxe|ipxe) boot_from=$2 ;; *) br_die "--boot-from must be floppy, cd, hd, usb, pxe or ipxe" ;; esac
            RUNNER_SHIFT=2 ;;
        --memdisk-options)
            [ $# -ge 2 ] || br_die "--memdisk-options needs the options"
            # One line of the PXELINUX configuration: words only.
            [[ $2 =~ ^[a-z0-9=.,\ ]*$ ]] || br_die "bad --memdisk-options '$2' (words of a-z 0-9 = . ,)"
            memdisk_options=$2; RUNNER_SHIFT=2 ;;
        --bus)
            [ $# -ge 2 ] || br_die "--bus needs a driver name"
            case $2 in
                ide) interface=ide; machine=pc ;;
                ahci) interface=ide; machine=q35 ;;
                virtio-blk) interface=virtio ;;
                nvme|usb-ehci|usb-xhci|lsi|megasas|virtio-scsi|sd) interface=$2 ;;
                *) br_die "unknown --bus '$2' (see --help)" ;;
            esac
            RUNNER_SHIFT=2 ;;
        *) return 1 ;;
    esac
}

runner_max_disks() {
    local ports=4
    [ $machine = q35 ] && ports=6
    # The CD or the boot hard disk takes one of the IDE or AHCI ports.
    case $boot_from in cd|hd) ports=$((ports - 1)) ;; esac
    case $interface in
        ide) [ $boot_from = ipxe ] && echo 4 || echo $ports ;;
        usb-ehci) echo 6 ;;
        sd) echo 1 ;;
        *) echo 8 ;;
    esac
}

br_parse "$@"
[ $boot_from = hd ] || [ $boot_from = usb ] && BR_IMAGE_OPTIONS=(--hard-disk)
[ $boot_from = pxe ] && [[ " $memdisk_options " == *" harddisk "* ]] && BR_IMAGE_OPTIONS=(--hard-disk)
# The packages each boot medium needs beyond QEMU.
extra_packages=()
case $boot_from in
    cd) extra_packages=(xorriso) ;;
    pxe) extra_packages=(ipxe-qemu pxelinux syslinux-common) ;;
    ipxe) extra_packages=(ipxe-qemu) ;;
esac
br_prepare qemu-system-x86 "${extra_packages[@]}"
command -v qemu-system-i386 >/dev/null 2>&1 || br_die "qemu-system-i386 is missing"

# The hard disks. IDE, AHCI and virtio-blk disks take the slot of their
# index. The other drivers start in parallel threads of SeaBIOS, so only a
# bootindex makes their drive numbers stable: disk i gets bootindex i + 1,
# after the boot floppy (bootindex 0).
drives=()
# The boot medium. A disk of the bus ide takes the slot of its index:
# after the boot hard disk (hd) it starts at 1.
first_index=0
ide_bus() {  # ide_bus PORT: the IDE bus and unit (pc) or AHCI port (q35)
    if [ $machine = q35 ]; then echo "bus=ide.$1"; else echo "bus=ide.$(($1 / 2)),unit=$(($1 % 2))"; fi
}
last_port=3
[ $machine = q35 ] && last_port=5
case $boot_from in
    floppy)
        drives+=(-drive "file=${BR_BOOT_IMAGE//,/,,},format=raw,if=floppy,readonly=on")
        if [ $interface = ide ] || [ $interface = virtio ]; then
            drives+=(-boot a)
        else
            drives+=(-global isa-fdc.bootindexA=0)
        fi ;;
    cd)
        # A boot floppy becomes a CD; a CD given with --boot-image is used as it is.
        BR_BOOT_ISO=$BR_BOOT_IMAGE
        if [ "$(stat -L -c %s -- "$BR_BOOT_IMAGE")" = 1474560 ]; then
            BR_BOOT_ISO=$BR_WORK/boot.iso
            bash "$BR_REPO/scripts/make-iso.sh" -o "$BR_BOOT_ISO" "$BR_BOOT_IMAGE" || br_die "cannot make the boot CD"
        fi
        drives+=(-drive "file=${BR_BOOT_ISO//,/,,},format=raw,media=cdrom,readonly=on,if=none,id=bootcd"
                 -device "ide-cd,drive=bootcd,$(ide_bus $last_port),bootindex=0") ;;
    hd)
        drives+=(-drive "file=${BR_BOOT_IMAGE//,/,,},format=raw$boot_layer,if=none,id=boothd"
                 -device "ide-hd,drive=boothd,$(ide_bus 0),bootindex=0")
        first_index=1 ;;
    usb)
        drives+=(-drive "file=${BR_BOOT_IMAGE//,/,,},format=raw$boot_layer,if=none,id=bootusb"
                 -device usb-ehci,id=boothc -device "usb-storage,bus=boothc.0,port=1,drive=bootusb,bootindex=0") ;;
    pxe|ipxe)
        [ -r /usr/lib/ipxe/qemu/pxe-e1000.rom ] || br_die "the iPXE ROM of Debian's ipxe-qemu is missing"
        rom=romfile=/usr/lib/ipxe/qemu/pxe-e1000.rom ;;&
    pxe)
        # PXELINUX (Debian pxelinux, syslinux-common) loads MEMDISK and the image.
        tftp=$BR_WORK/tftp
        mkdir -p "$tftp/pxelinux.cfg" || br_die "cannot make the TFTP folder"
        cp /usr/lib/PXELINUX/pxelinux.0 /usr/lib/syslinux/modules/bios/ldlinux.c32 /usr/lib/syslinux/memdisk \
            "$tftp/" || br_die "pxelinux and syslinux-common are needed"
        cp -- "$BR_BOOT_IMAGE" "$tftp/boot.img" || br_die "cannot copy the boot image"
        printf 'DEFAULT geomchk\nPROMPT 0\nTIMEOUT 0\nLABEL geomchk\n  KERNEL memdisk\n  INITRD boot.img\n  APPEND %s\n' \
            "$memdisk_options" >"$tftp/pxelinux.cfg/default"
        drives+=(-netdev "user,id=n0,restrict=on,tftp=${tftp//,/,,},bootfile=pxelinux.0"
                 -device "e1000,netdev=n0,$rom,bootindex=0") ;;
    ipxe)
        # The script hooks every hard disk, then boots the floppy.
        list=$BR_WORK/http.list
        script=$BR_WORK/boot.ipxe
        printf '#!ipxe\n' >"$script"
        printf 'boot.ipxe %s\nboot.img %s\n' "$script" "$BR_BOOT_IMAGE" >"$list"
        for i in "${!BR_DISKS[@]}"; do
            printf 'sanhook --drive 0x%02x http://10.0.2.100/disk%d.img\n' $((0x80 + i)) "$i" >>"$script"
            printf 'disk%d.img %s\n' "$i" "${BR_DISKS[$i]}" >>"$list"
        done
        printf 'sanboot --drive 0x00 http://10.0.2.100/boot.img\n' >>"$script"
        server="perl ${BR_REPO//,/,,}/scripts/http-range.pl ${list//,/,,}"
        drives+=(-netdev "user,id=n0,restrict=on,bootfile=http://10.0.2.100/boot.ipxe,guestfwd=tcp:10.0.2.100:80-cmd:$server"
                 -device "e1000,netdev=n0,$rom,bootindex=0") ;;
esac
[ $boot_from = ipxe ] && interface=none
case $interface in
    usb-ehci) drives+=(-device usb-ehci,id=hc) ;;
    usb-xhci) drives+=(-device qemu-xhci,id=hc) ;;
    lsi) drives+=(-device lsi53c895a,id=scsi) ;;
    megasas) drives+=(-device megasas,id=scsi) ;;
    virtio-scsi) drives+=(-device virtio-scsi-pci,id=scsi) ;;
esac
for i in "${!BR_DISKS[@]}"; do
    # QEMU's option syntax doubles a comma inside a value.
    drive_option="file=${BR_DISKS[$i]//,/,,},format=raw"
    [ "${BR_DISK_MODES[$i]}" = writable ] || drive_option+=",snapshot=on"
    boot=bootindex=$((i + 1))
    case $interface in
        none) ;;
        ide|virtio) drives+=(-drive "$drive_option,if=$interface,index=$((i + first_index))") ;;
        nvme) drives+=(-drive "$drive_option,if=none,id=d$i"
                       -device "nvme,drive=d$i,serial=GEOMCHK$i,$boot") ;;
        usb-ehci|usb-xhci)
            drives+=(-drive "$drive_option,if=none,id=d$i"
                     -device "usb-storage,bus=hc.0,port=$((i + 1)),drive=d$i,$boot") ;;
        lsi|megasas|virtio-scsi)
            drives+=(-drive "$drive_option,if=none,id=d$i"
                     -device "scsi-hd,bus=scsi.0,scsi-id=$i,lun=0,drive=d$i,$boot") ;;
        sd)
            size=$(stat -L -c %s -- "${BR_DISKS[$i]}")
            (( size & (size - 1) )) && br_die "an SD card image must be a power of two bytes (${BR_DISKS[$i]}: $size)"
            drives+=(-device sdhci-pci -drive "$drive_option,if=none,id=d$i" -device "sd-card,drive=d$i") ;;
    esac
done

boot_digest=
if [ -z "$boot_layer" ]; then
    case $boot_from in hd|usb) ;; *) br_die "--writable-boot is for --boot-from hd or usb" ;; esac
    boot_digest=$(br_digest "$BR_BOOT_IMAGE") || br_die "cannot read the boot disk"
fi

# Keys go in through the monitor, on two named pipes (QEMU's pipe:
# character device): the commands into mon.in, its answers drained from
# mon.out.
monitor=(-monitor none)
if [ ${#keys[@]} -gt 0 ] || [ -n "$key_repeat" ]; then
    mkfifo "$BR_WORK/mon.in" "$BR_WORK/mon.out" || br_die "cannot make the monitor pipes"
    monitor=(-monitor "pipe:$BR_WORK/mon")
fi

# press_keys QEMU_PID: types the keys once the services' banner is on the
# console; ends with QEMU (or after the run's time-out).
press_keys() {
    local pid=$1 k
    exec 3<>"$BR_WORK/mon.in"
    cat "$BR_WORK/mon.out" >/dev/null &
    local deadline=$((SECONDS + BR_TIMEOUT))
    until grep -aq '^GEOMCHK boot disk' "$BR_LOG" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ] || return 0
        sleep 0.1
    done
    for k in "${keys[@]}"; do
        sleep 0.3
        echo "sendkey $k" >&3 2>/dev/null || return 0
    done
    [ -n "$key_repeat" ] || return 0
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        sleep 0.5
        echo "sendkey $key_repeat" >&3 2>/dev/null || return 0
    done
}

# QEMU puts its snapshot overlays in TMPDIR.
TMPDIR=$BR_WORK timeout --kill-after=5 "$BR_TIMEOUT" \
    qemu-system-i386 -machine "$machine" -accel tcg -m 32 -display none -no-reboot \
        -nodefaults "${monitor[@]}" -parallel none \
        "${drives[@]}" \
        -debugcon "file:$BR_LOG" -serial "file:$BR_WORK/com1.txt" \
        -device isa-debug-exit,iobase=0xf4,iosize=4 \
    </dev/null >"$BR_WORK/qemu.out" 2>&1 &
qemu_pid=$!
typer=
if [ ${#keys[@]} -gt 0 ] || [ -n "$key_repeat" ]; then
    press_keys $qemu_pid &
    typer=$!
fi
br_wait_console $qemu_pid
qemu_rc=$?
if [ -n "$typer" ]; then
    kill "$typer" 2>/dev/null
    wait "$typer" 2>/dev/null
fi
case $qemu_rc in
    1|3|5) how="status $(( (qemu_rc - 1) / 2 ))" ;;
    124|137) how=timeout ;;
    *) how="QEMU exit status $qemu_rc"
       [ -s "$BR_WORK/qemu.out" ] && sed 's/^/  qemu: /' "$BR_WORK/qemu.out" >&2 ;;
esac
if [ -n "$boot_digest" ] && [ "$(br_digest "$BR_BOOT_IMAGE")" != "$boot_digest" ]; then
    br_die "THE BOOT DISK CHANGED during the run (attached writable with --writable-boot)"
fi
br_finish "$how"
