# shellcheck shell=bash
# Shared by the DOSBox test scripts (sourced): check counting, a private
# work folder, and the skip when DOSBox cannot be had at all.
#
# The caller sets RUNNER (path of scripts/run-dosbox.sh) before sourcing.

set -u
export LC_ALL=C

readonly SKIP=77
checks_passed=0
checks_failed=0

pass() {
    checks_passed=$((checks_passed + 1))
    echo "ok   $*"
}

fail() {
    checks_failed=$((checks_failed + 1))
    echo "FAIL $*"
}

# check NAME CONDITION-COMMAND...: pass when the command succeeds.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# Prints the closing line and exits 0 only when every check passed.
finish() {
    echo "$checks_passed passed, $checks_failed failed"
    [ "$checks_failed" -eq 0 ] && exit 0
    exit 1
}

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
