#!/bin/bash
# The project installs Debian packages in one place: scripts/packages.sh
# is the only file under scripts/, boot/, tests/, benchmarks/, fuzz/ and
# .ci/ that runs apt-get (a line that calls it, not a comment about it).
# Usage: one_installer_test.sh REPO
REPO=${1:?usage: one_installer_test.sh REPO}
# shellcheck source=tests/checks.sh
source "$REPO/tests/checks.sh"
self=tests/one_installer_test.sh

cd "$REPO" || exit 1
callers=$(grep -rlE '^[^#]*(^|[^[:alnum:]_-])apt-get[[:space:]]+(-|install|update|upgrade|remove)' \
              scripts boot tests benchmarks fuzz .ci 2>/dev/null | grep -vx "$self" | sort)
check "only scripts/packages.sh runs apt-get" test "$callers" = scripts/packages.sh
[ "$callers" = scripts/packages.sh ] || sed 's/^/    /' <<<"$callers"

# The pattern itself finds a call, and passes over a comment or a message.
probe=$(mktemp) || exit 1
trap 'rm -f -- "$probe"' EXIT
printf '    DEBIAN_FRONTEND=noninteractive apt-get install -y x\n' >"$probe"
check "the search finds a call of apt-get" grep -qE '^[^#]*(^|[^[:alnum:]_-])apt-get[[:space:]]+(-|install|update|upgrade|remove)' "$probe"
printf '# no other file calls apt-get\necho "run as root (Debian packages)"\n' >"$probe"
check "the search passes over a comment" test -z "$(grep -E '^[^#]*(^|[^[:alnum:]_-])apt-get[[:space:]]+(-|install|update|upgrade|remove)' "$probe")"

finish
