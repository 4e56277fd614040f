# The DOS executables, built with cmake/dos-i386.cmake as toolchain file.
#
# Each EXE = the shared sources + its program's sources + the DOS side of the
# seam, linked by ld with platform/dos/dos.ld. Next to ${NAME}.EXE in
# ${CMAKE_BINARY_DIR} the build leaves ${NAME}.map (linker map) and
# ${NAME}.lst (disassembly as real-mode code), checks the code with
# scripts/check-386.sh (the build fails on any instruction above the 386).
# The host build prints the memory each EXE asks DOS for (pcsim/exe_info).
include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)

# The flags of the toolchain file, whatever the build type: CMake's
# defaults for the build types (-O3 -DNDEBUG, -O0 -g, ...) must not
# override them, nor flags cached by a configure with an older toolchain.
set(CMAKE_CXX_FLAGS ${DOS_CXX_FLAGS})
set(CMAKE_ASM_FLAGS ${DOS_ASM_FLAGS})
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
# memcpy/memset. No link-time optimisation for the runtime: the calls to it
# appear only in the code the optimiser generates, too late to keep it.
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/dos/runtime.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-tree-loop-distribute-patterns;-fno-lto")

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
        LINKER:-T,${DOS_LINKER_SCRIPT}
        LINKER:--orphan-handling=error
        LINKER:--no-warn-rwx-segments
        LINKER:--defsym=HEAP_SIZE=${heap_size}
        LINKER:--undefined=${entry}
        LINKER:--defsym=program_main=${entry}
        LINKER:-Map=${map})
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
# Test programs of the DOS side: the seam on a real DOS
# (tests/dos/seamtest.cpp) and the assembly glue on the emulated runner
# (tests/dos/gluetest.cpp).
foreach(test_program SEAMTEST:seamtest:16384 GLUETEST:gluetest:0)
    string(REPLACE ":" ";" parts ${test_program})
    list(GET parts 0 name)
    list(GET parts 1 stem)
    list(GET parts 2 heap)
    file(GLOB test_sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/tests/dos/${stem}*.cpp
        ${PROJECT_SOURCE_DIR}/tests/dos/${stem}*.S)
    add_dos_program(${name} ${stem}_main ${heap} ${test_sources} ${PROJECT_SOURCE_DIR}/tests/dos/check_lines.cpp)
endforeach()
