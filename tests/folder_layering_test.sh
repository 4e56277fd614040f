#!/bin/bash
# The program folders form layers: no two folders include each other's
# headers (geomchk/run_control uses drive_report, drive_report never uses
# run_control), and the README's rules hold: common/ uses only the seam,
# the two programs never use each other, platform/dos/ uses nothing else.
# A folder is the directory of a source file (geomchk/drive_report,
# common, platform/dos, ...).
# Usage: folder_layering_test.sh REPO
REPO=${1:?usage: folder_layering_test.sh REPO}
# shellcheck source=tests/checks.sh
source "$REPO/tests/checks.sh"
cd "$REPO" || exit 1

# Prints "FROM TO" for every include of a header in another folder.
folder_edges() {
    grep -rHoE '^#include "[a-z_/]+\.h"' common geomchk fdptview platform --include='*.cpp' --include='*.h' --include='*.S' |
        sed -E 's#^([^:]+)/[^/:]+:\#include "(.+)/[^/]+\.h"$#\1 \2#' | awk '$1 != $2' | sort -u
}

edges=$(folder_edges)
check "the include graph was read" test -n "$edges"

mutual=$(awk '{ seen[$1 " " $2] = 1 } END { for (e in seen) { split(e, p, " "); if ((p[2] " " p[1]) in seen && p[1] < p[2]) print p[1] " <-> " p[2] } }' <<<"$edges")
check "no two folders include each other" test -z "$mutual"
[ -z "$mutual" ] || sed 's/^/    /' <<<"$mutual"

# RULE FROM-PATTERN ALLOWED-PATTERN: every include from a folder matching
# the first pattern goes to a folder matching the second.
rule() {
    local name=$1 from=$2 allowed=$3 broken
    broken=$(awk -v f="^($from)\$" -v a="^($allowed)\$" '$1 ~ f && $2 !~ a' <<<"$edges")
    check "$name" test -z "$broken"
    [ -z "$broken" ] || sed 's/^/    /' <<<"$broken"
}
rule "common/ uses only the seam" 'common' 'platform'
rule "fdptview/ uses only common/ and the seam" 'fdptview' 'common|platform'
rule "geomchk/ uses only itself, common/ and the seam" 'geomchk/.*' 'geomchk/.*|common|platform'
rule "platform/dos/ uses only the seam" 'platform/dos' 'platform'
rule "the run-wide state sits below every GEOMCHK folder" 'geomchk/run_state' 'common|platform'

# A product file is never named like a test: tools and readers that tell
# tests from product code by name must not take one for the other.
test_named=$(git ls-files common geomchk fdptview platform testbed pcsim boot | grep -E '(^|/|_)tests?[._]|_test$' || true)
check "no product file is named like a test" test -z "$test_named"
[ -z "$test_named" ] || sed 's/^/    /' <<<"$test_named"

finish
