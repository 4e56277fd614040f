# The release zip (scripts/release.sh): both EXEs, the boot floppy, CD and
# USB stick images, the FreeDOS package, the READMEs and SHA256SUMS, in
# ${PROJECT_BINARY_DIR}/release.
add_custom_target(release
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/release.sh --out ${PROJECT_BINARY_DIR}/release ${DOS_EXE_DIR}
    DEPENDS dos_programs
    USES_TERMINAL)
