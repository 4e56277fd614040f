#!/usr/bin/env bash
# Runs GLUETEST.EXE on the emulated runner, several runs at once (with and
# without counting instructions, which changes how the emulator translates
# code), and checks each: every check of the program passed, and its call
# log shows each swept interrupt with the registers the program loaded for
# that number, and no refused write or format call at all.
#
#   tests/dos/run-gluetest.sh PCSIM GLUETEST.EXE SCENARIO.json
set -uo pipefail
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"

pcsim=${1:?usage: $0 PCSIM GLUETEST.EXE SCENARIO.json}
exe=${2:?usage: $0 PCSIM GLUETEST.EXE SCENARIO.json}
scenario=${3:?usage: $0 PCSIM GLUETEST.EXE SCENARIO.json}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sweep: 40 rounds over the 256 numbers less 06h, 13h, 21h and 26h.
sweep_calls=$((40 * 252))

modes=(plain counting plain counting)
for i in "${!modes[@]}"; do
    options=()
    [ "${modes[$i]}" = counting ] && options=(--count-instructions)
    timeout 120 "$pcsim" --emulate --exe "$exe" --machine "$scenario" --calls "$work/$i.log" \
        "${options[@]}" fdptview >"$work/$i.out" 2>"$work/$i.err" &
done
wait_failed=0
for job in $(jobs -p); do wait "$job" || wait_failed=1; done

# Sweep lines: INT NNh with every register image NNxx, the low bytes
# 11h..88h as the program set them. Prints "lines numbers bad".
sweep_summary() {
    awk '
        $1 == "INT" && $2 != "21h" && $4 ~ /^BX=..11$/ {
            n = substr($2, 1, 2)
            lines++
            seen[n] = 1
            ok = 1
            for (f = 3; f <= 11; f++) if (substr($f, 4, 2) != n) ok = 0
            if ($4 != "BX=" n "11" || $5 != "CX=" n "22" || $6 != "DX=" n "33" || $7 != "SI=" n "55" ||
                $8 != "DI=" n "66" || $9 != "BP=" n "44" || $10 != "DS=" n "77" || $11 != "ES=" n "88") ok = 0
            if (!ok) bad++
        }
        END { count = 0; for (k in seen) count++; print lines + 0, count, bad + 0 }
    ' "$1"
}

for i in "${!modes[@]}"; do
    run="run $i (${modes[$i]})"
    check "$run: GLUETEST reports every check passed" grep -Eq '^GLUETEST: [1-9][0-9]* passed, 0 failed' "$work/$i.out"
    if grep -q '^FAIL' "$work/$i.out" || grep -q '^pcsim: CPU fault\|^pcsim: .*did not exit' "$work/$i.err"; then
        fail "$run: $(grep -h '^FAIL\|^pcsim' "$work/$i.out" "$work/$i.err" | head -3)"
    else
        pass "$run: no failed check and no CPU fault"
    fi
    read -r lines numbers bad < <(sweep_summary "$work/$i.log")
    check "$run: $lines sweep calls in the log (want $sweep_calls)" test "$lines" -eq "$sweep_calls"
    check "$run: 252 distinct numbers swept (saw $numbers)" test "$numbers" -eq 252
    check "$run: each number issued with its own registers ($bad wrong)" test "$bad" -eq 0
    check "$run: the probes' calls are in the log" grep -q '^INT 61h AX=0002 ' "$work/$i.log"
    if grep -Eq '^INT 26h|^INT 13h AX=(03|43)|^INT 40h AX=05' "$work/$i.log"; then
        fail "$run: a refused call reached the machine: $(grep -Em1 '^INT 26h|^INT 13h AX=(03|43)|^INT 40h AX=05' "$work/$i.log")"
    else
        pass "$run: no write or format call reached the machine"
    fi
done
check "every run ended within the time-out" test "$wait_failed" -eq 0
tr -d "\r" <"$work/0.out"
finish
