#!/bin/bash
# The main job: install what the build needs, build GEOMCHK.EXE and
# FDPTVIEW.EXE, make two sample hard-disk images, and run FDPTVIEW and then
# GEOMCHK (without arguments, then with /S /A) on them on QEMU + SeaBIOS
# without DOS (or in DOSBox, see below), each report under a header line.
# Usage: bash scripts/main-job.sh [BUILD_DIR]     (default: <repo>/build)
#
# Exit status: 0 when every program ran and exited with 0; 1 otherwise.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}

# shellcheck source=scripts/packages.sh
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${RUNNER_PACKAGES[@]}"

cmake -S "$repo" -B "$build"
cmake --build "$build" -j "$(nproc)"

dos=$build/dos

# Two sample disks, as BIOS drives 80h and 81h. The second has more than
# 1024 cylinders, which INT 13h AH=08h cannot report in full.
disks=$build/sample-disks
mkdir -p "$disks"
geometry80=(65 16 63)
geometry81=(1984 16 63)
bash "$repo/scripts/make-disk-image.sh" --force "$disks/drive80.img" "${geometry80[@]}"
bash "$repo/scripts/make-disk-image.sh" --force "$disks/drive81.img" "${geometry81[@]}"
# The runner: QEMU + SeaBIOS (machine pc, IDE disks) with no DOS at all,
# from the boot floppy of boot/ (scripts/run-qemu.sh attaches the disks
# with snapshot=on and checks their digests); MAIN_JOB_RUNNER=dosbox runs
# the programs in DOSBox 0.74 and its DOS instead.
case ${MAIN_JOB_RUNNER:-qemu} in
    dosbox)
        run=$repo/scripts/run-dosbox.sh
        runner_name="DOSBox 0.74"
        hd_args=(--hd "$disks/drive80.img:${geometry80[0]}:${geometry80[1]}:${geometry80[2]}"
                 --hd "$disks/drive81.img:${geometry81[0]}:${geometry81[1]}:${geometry81[2]}") ;;
    *)
        run=$repo/scripts/run-qemu.sh
        runner_name="QEMU + SeaBIOS, IDE, no DOS"
        hd_args=(--disk "$disks/drive80.img" --disk "$disks/drive81.img") ;;
esac
disk_text="drive 80h ${geometry80[0]}x${geometry80[1]}x${geometry80[2]}, drive 81h ${geometry81[0]}x${geometry81[1]}x${geometry81[2]}"

status=0
# report EXE [ARG]...: one run in DOSBox under a header line.
report() {
    local exe=$1
    shift
    echo
    echo "==== ${exe##*/}${*:+ $*} ($runner_name; $disk_text) ===="
    local rc=0
    bash "$run" --timeout 120 "${hd_args[@]}" "$exe" "$@" || rc=$?
    echo "==== exit code $rc ===="
    [ $rc -eq 0 ] || status=1
}

have_geomchk=0
if [ -f "$dos/GEOMCHK.EXE" ]; then
    have_geomchk=1
else
    echo "GEOMCHK.EXE does not exist yet ($dos/GEOMCHK.EXE): running FDPTVIEW only."
fi
if [ -f "$dos/FDPTVIEW.EXE" ]; then
    report "$dos/FDPTVIEW.EXE"
else
    echo "main-job: $dos/FDPTVIEW.EXE was not built" >&2
    status=1
fi
if [ $have_geomchk = 1 ]; then
    report "$dos/GEOMCHK.EXE"
    report "$dos/GEOMCHK.EXE" /S /A
fi
exit $status
