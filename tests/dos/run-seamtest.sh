#!/usr/bin/env bash
# Runs SEAMTEST.EXE in DOSBox through scripts/run-dosbox.sh and requires
# every check to pass: exit code 0, no FAIL line, the summary line with 0
# failed, and the command tail seen word for word.
#
#   tests/dos/run-seamtest.sh scripts/run-dosbox.sh SEAMTEST.EXE
# Exit 77 (skipped) when DOSBox is missing and cannot be installed.
set -uo pipefail

runner=${1:?usage: $0 run-dosbox.sh SEAMTEST.EXE}
exe=${2:?usage: $0 run-dosbox.sh SEAMTEST.EXE}

bash "$runner" --setup
case $? in
    0) ;;
    77) echo "DOSBox is not available: skipped"; exit 77 ;;
    *) exit 1 ;;
esac
if [ ! -f "$exe" ]; then
    echo "FAIL: $exe was not built"
    exit 1
fi

output=$(bash "$runner" --timeout 60 "$exe" SEAM TAIL)
rc=$?
printf '%s\n' "$output" | tr -d '\r'

status=0
if [ "$rc" -ne 0 ]; then
    echo "FAIL: SEAMTEST ended with exit code $rc"
    status=1
fi
if grep -q '^FAIL' <<<"$output"; then
    echo "FAIL: SEAMTEST reported failed checks"
    status=1
fi
if ! grep -Eq '^SEAMTEST: [1-9][0-9]* passed, 0 failed' <<<"$output"; then
    echo "FAIL: no summary line with 0 failed"
    status=1
fi
if ! grep -q '^PASS command tail is " SEAM TAIL"' <<<"$output"; then
    echo "FAIL: the command tail was not checked"
    status=1
fi
exit $status
