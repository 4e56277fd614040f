# Host build: the programs compiled against the simulated PC, the test bed,
# pcsim and the tests. The DOS executables come from a sub-build of the
# same tree with the DOS toolchain file.
include(ExternalProject)
include(cmake/Sources.cmake)

set(DOS_EXE_DIR ${PROJECT_BINARY_DIR}/dos)
ExternalProject_Add(dos_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${DOS_EXE_DIR}
    CMAKE_ARGS -DGEOMCHK_DOS_BUILD=ON
               -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-i386.cmake
               -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)

# The libFuzzer targets (fuzz/): a sub-build of the same tree with clang++.
# Without clang++ there is none and the fuzz tests skip (tests/fuzz).
set(FUZZ_BUILD_DIR ${PROJECT_BINARY_DIR}/fuzz)
find_program(GEOMCHK_CLANGXX NAMES clang++ clang++-14)
if(GEOMCHK_CLANGXX)
    ExternalProject_Add(fuzz_targets
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${FUZZ_BUILD_DIR}
        CMAKE_ARGS -DGEOMCHK_FUZZ_BUILD=ON -DCMAKE_CXX_COMPILER=${GEOMCHK_CLANGXX}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
else()
    message(STATUS "clang++ not found: no fuzz targets, the fuzz tests will be skipped")
endif()

find_package(GTest REQUIRED)
include(cmake/HostLibraries.cmake)

add_subdirectory(pcsim)

enable_testing()
add_subdirectory(tests)

add_subdirectory(benchmarks)
include(cmake/Release.cmake)
