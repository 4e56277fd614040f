# shellcheck shell=bash
# Shared by the DOSBox test scripts (sourced): check counting, a private
# work folder, and the skip when DOSBox cannot be had at all.
#
# The caller sets RUNNER (path of scripts/run-dosbox.sh) before sourcing.

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

readonly SKIP=77

# Private work folder, removed at exit.
work=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-test.XXXXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

# The tests skip only when DOSBox is absent and cannot be installed.
require_dosbox() {
    "$RUNNER" --setup
    local rc=$?
    if [ $rc -eq $SKIP ]; then
        echo "SKIP: DOSBox is not installed and cannot be installed here"
        exit $SKIP
    fi
    [ $rc -eq 0 ] || { echo "FAIL run-dosbox.sh --setup exited $rc"; exit 1; }
}

# run NAME ARGS...: runs the runner with ARGS; its standard output goes to
# $work/NAME.out, standard error to $work/NAME.err, the exit code to
# $work/NAME.rc and to $rc.
run() {
    local name=$1
    shift
    "$RUNNER" "$@" >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
    echo $rc >"$work/$name.rc"
}
