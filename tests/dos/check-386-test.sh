#!/usr/bin/env bash
# Feeds scripts/check-386.sh objects with one instruction each: every
# instruction the 80386 lacks must be rejected, every 386 instruction the
# compiler or the start-up uses must pass. Also a function compiled for a
# newer processor (g++ -m16 -march=pentiumpro emits cmov) must be caught.
#
#   tests/dos/check-386-test.sh scripts/check-386.sh
set -uo pipefail

check=${1:?usage: $0 path/to/check-386.sh}
# shellcheck source=scripts/packages.sh
source "$(dirname "$check")/packages.sh"
ensure_packages binutils g++ || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Newer than the 386: 486, Pentium, P6 and later, x87/MMX/SSE/AVX.
rejected=(
    'bswap %eax'                 'cmpxchg %ax,%bx'           'xadd %ax,%bx'
    'invd'                       'wbinvd'                    'invlpg (%bx)'
    'cpuid'                      'rdtsc'                     'rdmsr'
    'wrmsr'                      'rdpmc'                     'rsm'
    'cmpxchg8b (%bx)'            'cmovne %ax,%bx'            'cmovl %eax,%ebx'
    'nopw (%bx)'                 'nopl 0(%eax,%eax,1)'       'ud2'
    'pause'                      'endbr32'                   'sysenter'
    'syscall'                    'popcnt %ax,%bx'            'tzcnt %ax,%bx'
    'lzcnt %ax,%bx'              'movbe (%bx),%ax'           'crc32b %al,%eax'
    'fldz'                       'fstp %st(1)'               'fwait'
    'fcomi %st(1),%st'           'emms'                      'movd %eax,%mm0'
    'movaps %xmm0,%xmm1'         'vpxor %ymm0,%ymm0,%ymm0'   'lfence'
    'clflush (%bx)'              'prefetchnta (%bx)'         'movnti %eax,(%bx)'
    'fxsave (%bx)'               'mov %cr4,%eax'             '.byte 0xf1'
    '.byte 0x0f,0xff'            '.byte 0xd6'
)
# What the programs really contain: 8086 to 386 code, with and without
# operand and address size prefixes.
accepted=(
    'pushw %cs'                  'popf'                      'pushfl'
    'movl 4(%esp),%eax'          'movzbw 22(%esp),%ax'       'movzwl %ax,%eax'
    'rep stosb'                  'rep movsw'                 'repz cmpsb'
    'movb %fs:(%bx),%al'         'movw %ax,%gs:(%di)'        'calll 0x100'
    'retl'                       'ret'                       'iret'
    'int $0x21'                  '.byte 0xcd,0x03,0xc3'      'lcall $0x10,$0x20'
    'shld $3,%eax,%edx'          'shrd %cl,%edx,%eax'        'bsr %eax,%ecx'
    'bt $5,%eax'                 'setne %al'                 'imul $3,%ax,%bx'
    'enter $4,$0'                'leavel'                    'cltd'
    'divl %ecx'                  'idivl (%bx)'               'xchg %ah,%al'
    'rol $0x10,%eax'             'lea 2(%bx,%si),%ax'        'jecxz .'
    'loop .'                     'cli'                       'hlt'
    'nop'                        'lock incl (%bx)'           'movl %cr0,%eax'
)

failures=0
assemble() {  # instruction -> $work/t.o
    printf '    .code16\n    %s\n' "$1" >"$work/t.S"
    as --32 -o "$work/t.o" "$work/t.S" 2>"$work/as.log"
}

for insn in "${rejected[@]}"; do
    if ! assemble "$insn"; then
        echo "FAIL: could not assemble '$insn': $(cat "$work/as.log")"
        failures=$((failures + 1))
    elif bash "$check" "$work/t.o" >/dev/null 2>&1; then
        echo "FAIL: '$insn' was accepted"
        failures=$((failures + 1))
    fi
done
for insn in "${accepted[@]}"; do
    if ! assemble "$insn"; then
        echo "FAIL: could not assemble '$insn': $(cat "$work/as.log")"
        failures=$((failures + 1))
    elif ! out=$(bash "$check" "$work/t.o" 2>&1); then
        echo "FAIL: '$insn' was rejected: $out"
        failures=$((failures + 1))
    fi
done

# One bad instruction among good code is enough to fail, and is named.
printf '    .code16\n    pushw %%cs\n    bswap %%eax\n    retl\n' >"$work/t.S"
as --32 -o "$work/t.o" "$work/t.S"
if out=$(bash "$check" "$work/t.o" 2>&1) || ! grep -q bswap <<<"$out"; then
    echo "FAIL: bswap between 386 instructions not reported: $out"
    failures=$((failures + 1))
fi

# Compiler output for a newer processor.
cat >"$work/pick.cpp" <<'CPP'
int pick(int a, int b, int c) { return a < b ? c : b; }
CPP
if g++ -m16 -march=pentiumpro -O2 -fno-pic -c -o "$work/pick.o" "$work/pick.cpp" 2>"$work/cc.log"; then
    if bash "$check" "$work/pick.o" >/dev/null 2>&1; then
        echo "FAIL: code compiled for the Pentium Pro was accepted"
        failures=$((failures + 1))
    fi
    g++ -m16 -march=i386 -O2 -fno-pic -c -o "$work/pick.o" "$work/pick.cpp"
    if ! out=$(bash "$check" "$work/pick.o" 2>&1); then
        echo "FAIL: the same code compiled for the 386 was rejected: $out"
        failures=$((failures + 1))
    fi
else
    echo "FAIL: g++ -m16: $(cat "$work/cc.log")"
    failures=$((failures + 1))
fi

if bash "$check" "$work/missing.o" >/dev/null 2>&1; then
    echo "FAIL: a missing file passed"
    failures=$((failures + 1))
fi

total=$((${#rejected[@]} + ${#accepted[@]} + 4))
if [ "$failures" -ne 0 ]; then
    echo "check-386 self-test: $failures of $total cases failed"
    exit 1
fi
echo "check-386 self-test: all $total cases passed"
