#!/bin/bash
# Every BIOS and DOS call of the two programs is made one way: the block
# from service_request, then service_call (platform/service_call.h), which
# alone presets the flags and reaches call_interrupt; every interrupt and
# function number is named once, in platform/service_numbers.h.
# Usage: call_vocabulary_test.sh REPO
REPO=${1:?usage: call_vocabulary_test.sh REPO}
# shellcheck source=tests/checks.sh
source "$REPO/tests/checks.sh"
cd "$REPO" || exit 1

program_code=(common geomchk fdptview platform)

# NAME PATTERN ALLOWED-FILE...: the pattern occurs, outside comments, only
# in the allowed files.
only_in() {
    local name=$1 pattern=$2 found
    shift 2
    found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${program_code[@]}" |
                grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' | cut -d: -f1 | sort -u)
    for allowed in "$@"; do found=$(grep -vx "$allowed" <<<"$found"); done
    check "$name" test -z "$found"
    [ -z "$found" ] || sed 's/^/    /' <<<"$found"
}

only_in "call_interrupt is called by service_call alone" '\bcall_interrupt\(' \
    platform/service_call.cpp platform/machine.h platform/dos/machine_dos.cpp platform/host/host_machine.cpp
only_in "the flags are preset by service_call alone" '\bpreset_flags\(' \
    platform/service_call.cpp platform/machine.h platform/dos/machine_dos.cpp platform/host/host_machine.cpp
only_in "INT 13h is issued through bios_disk_call alone" 'service_call\(INT_BIOS_DISK' \
    geomchk/bios_disk/transfer_guard.cpp
only_in "the interrupt and function numbers are named in one file" \
    'constexpr uint8_t (INT|DISK|DOS)_[A-Z_]+ = 0x' platform/service_numbers.h
only_in "no interrupt is issued by a number written out" \
    '(call_interrupt|service_call)\([^,]*0x' 
only_in "only the DOS side of the seam holds an INT instruction" '"int[[:space:]]' platform/dos/machine_dos.cpp

# The checks find what they look for.
probe_dir=$(mktemp -d) || exit 1
trap 'rm -rf -- "$probe_dir"' EXIT
mkdir -p "$probe_dir/common" "$probe_dir/geomchk" "$probe_dir/fdptview" "$probe_dir/platform"
printf '    regs.flags = preset_flags();\n    call_interrupt(0x21, regs);\n' >"$probe_dir/geomchk/stray.cpp"
(
    cd "$probe_dir" || exit 1
    checks_passed=0 checks_failed=0
    only_in probe '\bcall_interrupt\(' >/dev/null
    only_in probe '\bpreset_flags\(' >/dev/null
    [ "$checks_failed" -eq 2 ]
)
check "a call site of its own is found" test $? -eq 0

finish
