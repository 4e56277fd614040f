# The DOS executables, built with cmake/dos-i386.cmake as toolchain file.
#
# Each EXE = the shared sources + its program's sources + the DOS side of the
# seam, linked by ld with platform/dos/dos.ld. Next to ${NAME}.EXE in
# ${CMAKE_BINARY_DIR} the build leaves ${NAME}.map (linker map) and
# ${NAME}.lst (disassembly as real-mode code), checks the code with
# scripts/check-386.sh (the build fails on any instruction above the 386).
# The host build prints the memory each EXE asks DOS for (pcsim/exe_info).
include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)

# -Os from the toolchain file, whatever the build type: CMake's defaults for
# the build types (-O3 -DNDEBUG, -O0 -g, ...) must not override it.
foreach(config RELEASE DEBUG MINSIZEREL RELWITHDEBINFO)
    set(CMAKE_CXX_FLAGS_${config} "")
    set(CMAKE_ASM_FLAGS_${config} "")
endforeach()

set(DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/dos.ld)
set(DOS_CHECK_386 ${PROJECT_SOURCE_DIR}/scripts/check-386.sh)

file(GLOB PLATFORM_DOS_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/dos/*.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos/*.S)

# The byte loops of memcpy/memset must not be turned back into calls to
# memcpy/memset.
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/dos/runtime.cpp
    PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)

include_directories(${PROJECT_SOURCE_DIR})

# Compiled once, linked into every EXE; --gc-sections drops what a program
# does not use.
add_library(dos_base OBJECT ${COMMON_SOURCES} ${PLATFORM_SHARED_SOURCES} ${PLATFORM_DOS_SOURCES})

# add_dos_program(NAME ENTRY HEAP_SIZE SOURCE...)
#   NAME       file name without .EXE (GEOMCHK)
#   ENTRY      extern "C" entry function the start-up calls (geomchk_main)
#   HEAP_SIZE  bytes of heap between .bss and the stack
function(add_dos_program name entry heap_size)
    set(sources ${ARGN})
    if(NOT sources)
        message(STATUS "DOS build: no sources for ${name} yet, ${name}.EXE is skipped")
        return()
    endif()
    string(TOLOWER ${name} target)
    set(exe ${CMAKE_BINARY_DIR}/${name}.EXE)
    set(map ${CMAKE_BINARY_DIR}/${name}.map)
    set(listing ${CMAKE_BINARY_DIR}/${name}.lst)
    add_executable(${target} ${sources} $<TARGET_OBJECTS:dos_base>)
    target_link_options(${target} PRIVATE
        -T ${DOS_LINKER_SCRIPT}
        --orphan-handling=error
        --no-warn-rwx-segments
        --defsym=HEAP_SIZE=${heap_size}
        --defsym=program_main=${entry}
        -Map=${map})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${DOS_LINKER_SCRIPT})
    add_custom_command(TARGET ${target} POST_BUILD
        # No EXE is left behind when the code fails the 386 check.
        COMMAND ${CMAKE_COMMAND} -E rm -f ${exe}
        COMMAND sh -c "\"$1\" -d -mi8086 \"$2\" > \"$3\"" sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}> ${listing}
        COMMAND bash ${DOS_CHECK_386} $<TARGET_FILE:${target}>
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${exe}
        BYPRODUCTS ${exe} ${map} ${listing}
        VERBATIM)
endfunction()

add_dos_program(GEOMCHK geomchk_main 16384 ${GEOMCHK_SOURCES})
add_dos_program(FDPTVIEW fdptview_main 0 ${FDPTVIEW_SOURCES})
# Self-test of the seam on a real DOS (tests/dos/seamtest.cpp).
file(GLOB SEAMTEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/dos/seamtest*.cpp
    ${PROJECT_SOURCE_DIR}/tests/dos/seamtest*.S)
add_dos_program(SEAMTEST seamtest_main 16384 ${SEAMTEST_SOURCES})
