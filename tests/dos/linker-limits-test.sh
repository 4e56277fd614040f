#!/usr/bin/env bash
# Links small fixtures with platform/dos/dos.ld and checks that the link
# fails where the tiny model cannot hold the program: image + bss + heap +
# stack past FFF0h, a static constructor (start-up runs none), a section
# the layout does not place. A
# program that just fits must link, with SP = FFF0h.
#
#   tests/dos/linker-limits-test.sh SOURCE_ROOT
set -uo pipefail

root=${1:?usage: $0 SOURCE_ROOT}
script=$root/platform/dos/dos.ld
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
ensure_packages g++ binutils || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-m16 -march=i386 -fno-pic -fno-pie -mgeneral-regs-only -fcf-protection=none -ffreestanding
       -fno-exceptions -fno-rtti -nostdlib -fno-asynchronous-unwind-tables -fno-stack-protector
       -ffunction-sections -fdata-sections -Os -std=c++17)
gcc -m16 -march=i386 -c -o "$work/startup.o" "$root/platform/dos/startup.S" || exit 1

# fixture NAME [g++ flags...] < source: compiles NAME.o
fixture() {
    local name=$1
    shift
    g++ "${flags[@]}" "$@" -x c++ -c -o "$work/$name.o" - 2>"$work/$name.cc.log"
}
# link NAME HEAP: links NAME.o, leaves ld's messages in NAME.ld.log
link() {
    ld -m elf_i386 --gc-sections -T "$script" --orphan-handling=error --no-warn-rwx-segments \
        --defsym=HEAP_SIZE="$2" --defsym=program_main=fixture_main \
        -o "$work/$1.elf" "$work/startup.o" "$work/$1.o" >"$work/$1.ld.log" 2>&1
}

common=''
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_link_error() {  # NAME HEAP MESSAGE
    if link "$1" "$2"; then
        fail "$1 linked, but should not"
    elif ! grep -q "$3" "$work/$1.ld.log"; then
        fail "$1: expected '$3', got: $(cat "$work/$1.ld.log")"
    fi
}

# A small program: links; find where its heap starts.
fixture small <<<"$common
char buffer[1000];
extern \"C\" void fixture_main() { buffer[0] = 1; }" || fail "small: $(cat "$work/small.cc.log")"
if link small 0; then
    heap_start=$(nm "$work/small.elf" | awk '$3 == "__heap_start" { print $1 }')
    heap_start=$((16#$heap_start))
    room=$((0xFFF0 - 16384 - heap_start))   # heap that fills the segment to FFF0h
    if ! link small "$room"; then
        fail "a heap that ends the stack at FFF0h was refused: $(cat "$work/small.ld.log")"
    else
        top=$(nm "$work/small.elf" | awk '$3 == "__stack_top" { print $1 }')
        [ "$((16#$top))" = $((0xFFF0)) ] || fail "stack top $top, want FFF0"
    fi
    expect_link_error small $((room + 16)) "do not fit in the 64 KiB segment"
else
    fail "small program did not link: $(cat "$work/small.ld.log")"
fi

# .bss alone too big for the segment together with the 16 KiB stack.
fixture bigbss <<<"$common
char big[50000];
extern \"C\" void fixture_main() { big[0] = 1; }"
expect_link_error bigbss 0 "do not fit in the 64 KiB segment"

# Code and data in the file too big.
fixture bigdata <<<"$common
char table[60000] = {1};
extern \"C\" void fixture_main() { table[1] = table[0]; }"
expect_link_error bigdata 0 "do not fit in the 64 KiB segment"

# A global with a constructor would never be constructed.
fixture constructor <<<"$common
int seed();
struct Counter { int n; Counter() : n(seed()) {} };
Counter counter;
int seed() { return 3; }
extern \"C\" void fixture_main() { counter.n++; }"
expect_link_error constructor 0 "static constructors"

# A section the layout does not know.
fixture orphan <<<"$common
__attribute__((section(\".stray\"), used)) char stray[4] = {1};
extern \"C\" void fixture_main() { stray[1] = stray[0]; }"
expect_link_error orphan 0 "orphan section"

if [ "$failures" -ne 0 ]; then
    echo "linker limits: $failures failed"
    exit 1
fi
echo "linker limits: all cases passed"
