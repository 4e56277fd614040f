#!/bin/bash
# Prints how long one run takes on each real BIOS: FDPTVIEW and GEOMCHK /S
# on the sample disks chs and odd (wall-clock seconds, the boot disk made
# on the fly included; DOSBox starts once per program).
# Usage: runtimes.sh REPO EXE_DIR
set -u
export LC_ALL=C
REPO=${1:?usage: runtimes.sh REPO EXE_DIR}
EXE_DIR=${2:?usage: runtimes.sh REPO EXE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/runtimes.XXXXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
bash "$REPO/scripts/make-sample-disks.sh" "$work" chs odd || exit 1

seconds() {  # seconds COMMAND...: wall-clock time of the command, or "failed"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo failed; return; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

disks=(--disk "$work/chs.img" --disk "$work/odd.img")
runs=(--run "$EXE_DIR/FDPTVIEW.EXE" --run "$EXE_DIR/GEOMCHK.EXE /S")
printf '%-32s %8s\n' runner seconds
printf '%-32s %8s\n' "QEMU + SeaBIOS, pc (IDE)" "$(seconds bash "$REPO/scripts/run-qemu.sh" --machine pc "${disks[@]}" "${runs[@]}")"
printf '%-32s %8s\n' "QEMU + SeaBIOS, q35 (AHCI)" "$(seconds bash "$REPO/scripts/run-qemu.sh" --machine q35 "${disks[@]}" "${runs[@]}")"
printf '%-32s %8s\n' "QEMU + SeaBIOS, virtio" "$(seconds bash "$REPO/scripts/run-qemu.sh" --virtio "${disks[@]}" "${runs[@]}")"
printf '%-32s %8s\n' "Bochs 2.7" "$(seconds bash "$REPO/scripts/run-bochs.sh" "${disks[@]}" "${runs[@]}")"
dosbox_both() {
    bash "$REPO/scripts/run-dosbox.sh" --hd "$work/chs.img:65:16:63" --hd "$work/odd.img:1984:16:63" "$EXE_DIR/FDPTVIEW.EXE" &&
    bash "$REPO/scripts/run-dosbox.sh" --hd "$work/chs.img:65:16:63" --hd "$work/odd.img:1984:16:63" "$EXE_DIR/GEOMCHK.EXE" /S
}
printf '%-32s %8s\n' "DOSBox 0.74 (two starts)" "$(seconds dosbox_both)"
