# Cross-build for MIPS32 little-endian Linux.
#
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake \
#         -DMIPSEL_SYSROOT=/path/to/sysroot
#
# MIPSEL_SYSROOT: root of the target's headers and libraries (a Debian mipsel
#   tree from scripts/cross-test, or a vendor's staging directory); empty uses
#   the compiler's own default sysroot.
# CROSS_PREFIX: compiler prefix, default mipsel-linux-gnu- (Debian's
#   g++-mipsel-linux-gnu); a vendor's uClibc toolchain is e.g.
#   /opt/vendor/bin/mipsel-linux-uclibc-
# QEMU: user-mode emulator that runs target programs on the build host, so
#   ctest and gtest_discover_tests work unchanged.
# Each of these may come from the environment instead of -D.
#
# Debian's mipsel port is o32, MIPS32r2, hard-float (-mfpxx, the compiler's
# default): no -msoft-float here, its libraries could not be linked. The
# soft-float build is device/tools/toolchain.cmake (device/build).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

foreach(v MIPSEL_SYSROOT CROSS_PREFIX QEMU)
  if(NOT DEFINED ${v} AND DEFINED ENV{${v}})
    set(${v} "$ENV{${v}}")
  endif()
endforeach()
if(NOT CROSS_PREFIX)
  set(CROSS_PREFIX mipsel-linux-gnu-)
endif()
if(NOT QEMU)
  set(QEMU qemu-mipsel)
endif()
set(MIPSEL_SYSROOT "${MIPSEL_SYSROOT}" CACHE PATH "target sysroot")
set(CROSS_PREFIX "${CROSS_PREFIX}" CACHE STRING "cross compiler prefix")
set(QEMU "${QEMU}" CACHE STRING "user-mode emulator for target programs")

# A full path: tests that start the program use it with posix_spawn.
set(qemu "${QEMU}")
if(NOT IS_ABSOLUTE "${qemu}")
  unset(QEMU_PROGRAM CACHE)
  find_program(QEMU_PROGRAM "${qemu}" NO_CMAKE_FIND_ROOT_PATH)
  if(QEMU_PROGRAM)
    set(qemu "${QEMU_PROGRAM}")
  endif()
endif()

# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIPSEL_SYSROOT CROSS_PREFIX QEMU)

set(CMAKE_C_COMPILER ${CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${CROSS_PREFIX}g++)

# 32-bit target: without large-file offsets readdir() fails with EOVERFLOW
# under qemu-user on a 64-bit host.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

if(MIPSEL_SYSROOT)
  set(CMAKE_SYSROOT "${MIPSEL_SYSROOT}")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${qemu}" -L "${MIPSEL_SYSROOT}")

  # LIBDIR, not PATH: the host's .pc files must not be found at all.
  get_filename_component(triplet "${CROSS_PREFIX}" NAME)
  string(REGEX REPLACE "-$" "" triplet "${triplet}")
  set(ENV{PKG_CONFIG_LIBDIR}
    "${MIPSEL_SYSROOT}/usr/lib/${triplet}/pkgconfig:${MIPSEL_SYSROOT}/usr/lib/pkgconfig:${MIPSEL_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MIPSEL_SYSROOT}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${qemu}")
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
