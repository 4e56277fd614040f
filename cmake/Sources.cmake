# Source sets shared by the host build and the DOS cross build. Every .cpp
# below a program's folder belongs to that program; common/ goes into both.
file(GLOB_RECURSE COMMON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/common/*.cpp)
file(GLOB_RECURSE FDPTVIEW_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fdptview/*.cpp)
file(GLOB_RECURSE GEOMCHK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/geomchk/*.cpp)
# Code of the seam that is the same on both sides.
file(GLOB PLATFORM_SHARED_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp)
