#!/usr/bin/env bash
# Fails when 16-bit code uses an instruction the 80386 does not have.
#
#   scripts/check-386.sh FILE...      (ELF objects or executables)
#
# Every code section is disassembled as real-mode code (objdump -d
# -mi8086) and each instruction is held against the instruction set of the
# 8086 to the 80386 (integer unit, no x87). Anything else is rejected: the
# 486 additions (bswap, cmpxchg, xadd, invd, wbinvd, invlpg), cpuid, rdtsc,
# rdmsr, cmpxchg8b, cmov*, multi-byte nop, ud2, pause, endbr32, the x87,
# MMX, SSE and AVX instructions and registers, CR4, and bytes objdump
# cannot decode. The start-up's processor check only protects the user if
# the code after it really runs on a 386.
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 FILE..." >&2
    exit 2
fi
if ! command -v objdump >/dev/null 2>&1; then
    # shellcheck source=scripts/packages.sh
    source "$(dirname "$0")/packages.sh"
    ensure_packages binutils
fi

# Mnemonics as objdump prints them (AT&T). A mnemonic also passes with one
# size suffix b, w or l added to an entry of this list.
allowed="
aaa aad aam aas adc add and arpl bound bsf bsr bt btc btr bts
call lcall cbtw cwtl cwtd cltd clc cld cli clts cmc cmp cmps cmpsb cmpsw cmpsl
daa das dec div enter hlt idiv imul in inc ins insb insw insl int int3 into
iret ja jae jb jbe jc je jg jge jl jle jna jnae jnb jnbe jnc jne jng jnge jnl
jnle jno jnp jns jnz jo jp jpe jpo js jz jcxz jecxz jmp ljmp
lahf lar lds les lfs lgs lss lea leave lgdt lidt lldt lmsw lods lodsb lodsw
lodsl loop loope loopne loopz loopnz lsl ltr
mov movs movsb movsw movsl movsbw movsbl movswl movzbw movzbl movzwl mul neg
nop not or out outs outsb outsw outsl pop popa popf push pusha pushf
rcl rcr rol ror ret lret sahf sal sar shl shr sbb scas scasb scasw scasl
seta setae setb setbe setc sete setg setge setl setle setna setnae setnb
setnbe setnc setne setng setnge setnl setnle setno setnp setns setnz seto
setp setpe setpo sets setz sgdt sidt sldt smsw stc std sti stos stosb stosw
stosl str sub test verr verw xchg xlat xlatb xor shld shrd
"
prefixes="rep repz repnz repe repne lock cs ds es fs gs ss addr16 addr32 data16 data32"

# Prints one line per rejected instruction, then "COUNT REJECTED".
checker='
BEGIN {
    n = split(allowed, a, /[ \n]+/)
    for (i = 1; i <= n; i++) if (a[i] != "") ok[a[i]] = 1
    n = split(prefixes, p, / +/)
    for (i = 1; i <= n; i++) prefix[p[i]] = 1
    count = 0; bad = 0; symbol = "?"
}
/^[0-9a-f]+ <.*>:$/ { symbol = $2; next }
/^ *[0-9a-f]+:\t/ {
    line = $0
    split(line, f, "\t")
    text = f[2]
    sub(/[ \t]+$/, "", text)
    if (text == "") next
    count++
    nw = split(text, w, / +/)
    k = 1
    while (k <= nw && (w[k] in prefix)) k++
    mnemonic = (k <= nw) ? w[k] : ""
    operands = ""
    for (j = k + 1; j <= nw; j++) operands = operands " " w[j]
    stem = substr(mnemonic, 1, length(mnemonic) - 1)
    suffix = substr(mnemonic, length(mnemonic))
    reason = ""
    if (text ~ /\(bad\)/) {
        reason = "undecodable bytes"
    } else if (mnemonic == "") {
        reason = "prefix without an instruction"
    } else if (mnemonic ~ /^nop/ && (mnemonic != "nop" || operands != "")) {
        reason = "multi-byte nop (P6)"
    } else if (!(mnemonic in ok) && !((stem in ok) && suffix ~ /^[bwl]$/)) {
        reason = "not an 80386 instruction"
    } else if (operands ~ /%(x|y|z)mm|%mm[0-7]|%st|%k[0-7]|%bnd|%cr([4-9]|1[0-5])/) {
        reason = "register the 80386 does not have"
    }
    if (reason != "") {
        bad++
        printf "  %s %s   <- %s\n", symbol, line, reason
    }
}
END { printf "%d %d\n", count, bad }
'

status=0
for file in "$@"; do
    if [ ! -f "$file" ]; then
        echo "check-386: $file: no such file" >&2
        status=1
        continue
    fi
    if ! listing=$(objdump -d -mi8086 --no-show-raw-insn "$file"); then
        echo "check-386: $file: objdump failed" >&2
        status=1
        continue
    fi
    report=$(printf '%s\n' "$listing" | awk -v allowed="$allowed" -v prefixes="$prefixes" "$checker")
    summary=$(printf '%s\n' "$report" | tail -n 1)
    instructions=${summary% *}
    rejected=${summary#* }
    if [ "$rejected" != 0 ]; then
        echo "check-386: $file: $rejected of $instructions instructions are not 80386 code:" >&2
        printf '%s\n' "$report" | sed '$d' >&2
        status=1
    elif [ "$instructions" = 0 ]; then
        echo "check-386: $file: no code found" >&2
        status=1
    else
        echo "check-386: $file: $instructions instructions, all 80386"
    fi
done
exit $status
