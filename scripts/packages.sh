# shellcheck shell=bash
# The project's one package installer (sourced). Every script that needs a
# Debian package calls ensure_packages; no other file calls apt-get.
#
#   ensure_packages PKG...   installs the packages that are missing (as
#                            root, non-interactive, the package lists
#                            refreshed first); returns 1 with a message on
#                            standard error when one cannot be had
#
# The package sets of the project:
BUILD_PACKAGES=(cmake make g++ binutils nlohmann-json3-dev libunicorn-dev libgtest-dev googletest)
RUNNER_PACKAGES=(dosbox mtools dosfstools zip unzip qemu-system-x86 bochs bochsbios vgabios perl-base coreutils
                 xorriso ipxe-qemu pxelinux syslinux-common)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing Debian packages (${missing[*]}); run as root to have them installed" >&2
        return 1
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "missing Debian packages (${missing[*]}) and no apt-get to install them" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}" >&2
    local log rc=0
    log=$(mktemp) || return 1
    {
        DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300 update &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
            --no-install-recommends "${missing[@]}"
    } >"$log" 2>&1 || rc=$?
    if [ $rc != 0 ]; then
        tail -n 20 "$log" >&2
        echo "could not install ${missing[*]}" >&2
    fi
    rm -f -- "$log"
    return $rc
}
