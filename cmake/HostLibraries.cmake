# The host-side libraries: the shared helpers, the test bed, the host side
# of the seam and the two programs compiled against it. Used by the host
# build and by the fuzz build (each with its own compiler and flags).
# Needs cmake/Sources.cmake included first.
find_package(nlohmann_json 3 REQUIRED)
find_library(UNICORN_LIBRARY unicorn REQUIRED)

include_directories(${PROJECT_SOURCE_DIR})

add_library(common STATIC ${COMMON_SOURCES})

file(GLOB TESTBED_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testbed/*.cpp)
add_library(testbed STATIC ${TESTBED_SOURCES})
target_link_libraries(testbed PUBLIC nlohmann_json::nlohmann_json ${UNICORN_LIBRARY})

file(GLOB PLATFORM_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/host/*.cpp)
add_library(platform_host STATIC ${PLATFORM_SHARED_SOURCES} ${PLATFORM_HOST_SOURCES})
target_link_libraries(platform_host PUBLIC testbed)

add_library(fdptview_program STATIC ${FDPTVIEW_SOURCES})
target_link_libraries(fdptview_program PUBLIC common platform_host)

add_library(geomchk_program STATIC ${GEOMCHK_SOURCES})
target_link_libraries(geomchk_program PUBLIC common platform_host)
