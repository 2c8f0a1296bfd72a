# Cross-compiles for 64-bit ARM Linux (aarch64: Raspberry Pi OS bookworm, Zynthian and the other
# Debian 12 arm64 systems pedalboards run) with Debian's cross compiler. The arm64 libraries and
# headers are Debian's own arm64 packages, installed beside the machine's through multiarch
# (dpkg --add-architecture arm64), so the programs link against exactly what those systems ship.
# Programs built here run on this machine under qemu-user, named explicitly: nothing registers
# it with the kernel as the runner of ARM programs.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VIVIVUR_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VIVIVUR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VIVIVUR_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VIVIVUR_CROSS_TRIPLE})

# Multiarch keeps the arm64 libraries in /usr/lib/aarch64-linux-gnu, where the search for
# libraries and packages looks first; programs (build tools) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config with the arm64 packages' .pc files only.
set(PKG_CONFIG_EXECUTABLE ${VIVIVUR_CROSS_TRIPLE}-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")

# ctest, and the build steps that must run what was built for the target, run it through qemu.
find_program(VIVIVUR_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(NOT VIVIVUR_QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64-static is needed to run the aarch64 programs built here "
                        "(Debian package qemu-user-static; scripts/build-arm64.sh installs it)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${VIVIVUR_QEMU_AARCH64}")
