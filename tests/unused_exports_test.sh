#!/bin/bash
# Every function a header of the program code declares is used outside
# the header and the .cpp file of the same name: by other program code, a
# test, a fuzz target, the benchmark or pcsim. A function only its own
# file uses belongs in that file's anonymous namespace.
# Usage: unused_exports_test.sh REPO
REPO=${1:?usage: unused_exports_test.sh REPO}
# shellcheck source=tests/checks.sh
source "$REPO/tests/checks.sh"
cd "$REPO" || exit 1

users_dirs=(common geomchk fdptview platform tests fuzz benchmarks pcsim)

# Function names declared at the start of a line of HEADER (comments
# skipped): "TYPE NAME(" with an optional [[noreturn]] or inline.
declared_functions() {
    sed -E 's#//.*##' "$1" |
        grep -oE '^(\[\[noreturn\]\] )?(inline |constexpr )?[A-Za-z_][A-Za-z0-9_:<>]*[ *&]+\**[a-z_][a-z0-9_]*\(' |
        sed -E 's/\($//; s/.*[ *&]//' | sort -u
}

# NAME HEADER: some file other than HEADER and its .cpp names NAME.
used_elsewhere() {
    local name=$1 header=$2
    grep -rlw --include='*.cpp' --include='*.h' --include='*.S' -- "$name" "${users_dirs[@]}" |
        grep -vxF -e "$header" -e "${header%.h}.cpp" | grep -q .
}

unused=""
headers=$(find common geomchk fdptview platform -name '*.h' | sort)
for header in $headers; do
    for name in $(declared_functions "$header"); do
        used_elsewhere "$name" "$header" || unused+="$header: $name"$'\n'
    done
done
check "the headers were read" test -n "$headers"
check "every exported function has a user outside its own file" test -z "$unused"
[ -z "$unused" ] || printf '%s' "$unused" | sed 's/^/    /'

# The search finds a declaration with no user.
probe=$(mktemp -d) || exit 1
trap 'rm -rf -- "$probe"' EXIT
printf 'void lonely_export(int x);\n[[noreturn]] void gone(void);\n' >"$probe/lonely.h"
check "a declaration is read" test "$(declared_functions "$probe/lonely.h" | tr '\n' ' ')" = "gone lonely_export "

finish
