# Cross toolchain for the DOS executables: the host's g++ in 16-bit mode
# (-m16 -march=i386), freestanding, linked by ld with our own linker script
# into a flat tiny-model image that objcopy turns into the EXE file.
#
# Used as CMAKE_TOOLCHAIN_FILE of the sub-build (-DGEOMCHK_DOS_BUILD=ON).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(DOS_CXX NAMES g++ REQUIRED)
find_program(DOS_CC NAMES gcc REQUIRED)
find_program(DOS_OBJCOPY NAMES objcopy REQUIRED)
find_program(DOS_OBJDUMP NAMES objdump REQUIRED)

set(CMAKE_CXX_COMPILER ${DOS_CXX})
set(CMAKE_ASM_COMPILER ${DOS_CC})
set(CMAKE_OBJCOPY ${DOS_OBJCOPY})
set(CMAKE_OBJDUMP ${DOS_OBJDUMP})

# The compiler checks cannot link a freestanding test program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Real mode on a 386 or later, tiny model. Without -march=i386 g++ -m16
# emits SSE; -fno-pic -fno-pie because Debian's g++ defaults to PIE;
# nothing from libc, libstdc++ or libgcc is linked.
set(DOS_TARGET_FLAGS
    "-m16 -march=i386 -fno-pic -fno-pie -mgeneral-regs-only -fcf-protection=none -mpreferred-stack-boundary=2")
set(DOS_FREESTANDING_FLAGS
    "-ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-stack-protector -ffunction-sections -fdata-sections")

# Size: the whole program fits a few KiB. -mregparm=3 passes the first
# three arguments in EAX, EDX and ECX and -mrtd lets the callee pop the
# rest; assembly routines therefore declare the convention they use
# (platform/dos/glue.h). -flto optimises each EXE as one unit; the runtime
# of platform/dos/runtime.cpp is built without it (cmake/DosPrograms.cmake),
# since g++ calls memcpy and the 64-bit division helpers only after the
# link-time optimiser has decided what to keep.
#
# The -fno-... group turns off optimisations that make this 16-bit code
# larger, measured on the whole program (about 600 bytes together): each
# keeps values live longer or copies code (inlining of functions called
# once into large callers, jump threading, dominator-based propagation,
# loop-invariant motion and hoisting, induction-variable canonicalisation,
# coalescing of user variables), and every value that cannot stay in a
# register costs a stack access with an address-size prefix.
set(DOS_SIZE_FLAGS "-Oz -fomit-frame-pointer -mregparm=3 -mrtd -malign-data=abi -flto \
-fno-inline-functions-called-once -fno-thread-jumps -fno-tree-dominator-opts -fno-tree-loop-im \
-fno-code-hoisting -fno-tree-loop-ivcanon -fno-tree-coalesce-vars")

set(DOS_CXX_FLAGS "${DOS_TARGET_FLAGS} ${DOS_FREESTANDING_FLAGS} ${DOS_SIZE_FLAGS} -Wall -Wextra")
set(DOS_ASM_FLAGS "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT ${DOS_CXX_FLAGS})
set(CMAKE_ASM_FLAGS_INIT ${DOS_ASM_FLAGS})
# The build type must not change the code in the EXE: cmake/DosPrograms.cmake
# empties the per-configuration flags (CMake's defaults would add -O3 or -g)
# and sets the flags above over whatever an older configure left in the
# cache.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Link through the g++ driver, which runs the link-time optimiser with the
# compile flags above and then ld (-m elf_i386 from -m16) with the
# tiny-model script; the script, the heap size and the program entry come
# from the target's LINK_OPTIONS (cmake/DosPrograms.cmake).
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> -nostdlib -nostartfiles -static -no-pie -Wl,--gc-sections -Wl,--build-id=none <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_ASM_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
set(CMAKE_EXECUTABLE_SUFFIX ".elf")

# Never look for host libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
