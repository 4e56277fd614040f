# shellcheck shell=bash
# ensure_packages PKG...: installs the Debian packages that are missing
# (as root, non-interactive, apt-get update first). Sourced by the scripts
# that need packages; fails with a message when a package cannot be had.
#
# The package sets of the project:
BUILD_PACKAGES=(cmake make g++ binutils nlohmann-json3-dev libunicorn-dev libgtest-dev googletest)
RUNNER_PACKAGES=(dosbox mtools dosfstools zip qemu-system-x86 bochs bochsbios vgabios xorriso ipxe-qemu pxelinux syslinux-common)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages (${missing[*]}); run as root to install them" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get -qq -o DPkg::Lock::Timeout=300 update >/dev/null
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}" >/dev/null
}
