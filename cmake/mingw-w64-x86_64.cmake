# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (the POSIX-threads variant,
# which the C++ standard library's threads and mutexes need). Every program and library links the
# compiler's and the C++ runtimes statically, so the plug-in and the test programs depend on
# Windows' own DLLs only. Programs built here run on this machine under Wine (scripts/wine-run.sh).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_FIND_ROOT_PATH=<extra prefix> ...

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VIVIVUR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VIVIVUR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VIVIVUR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VIVIVUR_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from any prefix given on the command line
# (the static image libraries the build script makes), never from the Linux system.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VIVIVUR_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker stamps every program and library with the time it was linked unless told not to; a
# release must be the same bytes whenever it is built.
set(VIVIVUR_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VIVIVUR_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VIVIVUR_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VIVIVUR_STATIC_RUNTIME}")

# ctest runs the Windows programs through Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
