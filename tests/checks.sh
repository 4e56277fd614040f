# shellcheck shell=bash
# Check counting for the shell tests (sourced): pass, fail, check, same
# and the closing line "N passed, N failed", whose exit code says whether
# all passed.

set -u
export LC_ALL=C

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

# check NAME COMMAND...: passes when the command succeeds.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# same NAME EXPECTED-FILE ACTUAL-FILE: the two files hold the same bytes;
# on a difference the unified diff (CR shown as \r) is printed.
same() {
    if cmp -s "$2" "$3"; then
        pass "$1"
    else
        fail "$1"
        diff -u --label expected --label actual <(sed 's/\r$/\\r/' "$2") <(sed 's/\r$/\\r/' "$3") | head -n 80 | sed 's/^/    /'
    fi
}

# Prints the closing line and exits 0 only when every check passed.
finish() {
    echo "$checks_passed passed, $checks_failed failed"
    [ "$checks_failed" -eq 0 ] && exit 0
    exit 1
}
