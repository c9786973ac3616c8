# The handheld build: static, soft-float MIPS32 (release 1) little-endian,
# on musl, against the sysroot that device/build makes.
#
#   cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=device/tools/toolchain.cmake \
#         -DDEVICE_SYSROOT=build-device/sysroot
#
# DEVICE_SYSROOT: musl, the soft-float libgcc, flam3, SDL 1.2 and SDL_image
#   with their libraries, all static (device/build).
# QEMU: user-mode emulator for target programs; the default is a MIPS32
#   core without FPU, so a stray FPU instruction ends a test with SIGILL.
# Either may come from the environment instead of -D.
#
# There is no C++ library for musl here (that takes a whole cross GCC). The
# program uses only header-only parts of it: C++ is compiled against
# libstdc++'s headers without exceptions or RTTI and linked by the C driver.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(POCKETFLAME_DEVICE ON)

foreach(v DEVICE_SYSROOT QEMU)
  if(NOT DEFINED ${v} AND DEFINED ENV{${v}})
    set(${v} "$ENV{${v}}")
  endif()
endforeach()
if(NOT DEVICE_SYSROOT)
  message(FATAL_ERROR "DEVICE_SYSROOT is not set (device/build makes one)")
endif()
get_filename_component(DEVICE_SYSROOT "${DEVICE_SYSROOT}" ABSOLUTE)
if(NOT QEMU)
  find_program(QEMU_MIPSEL qemu-mipsel NO_CMAKE_FIND_ROOT_PATH)
  set(QEMU "${QEMU_MIPSEL};-cpu;24Kc")
endif()
set(DEVICE_SYSROOT "${DEVICE_SYSROOT}" CACHE PATH "the handheld build's sysroot")
set(QEMU "${QEMU}" CACHE STRING "user-mode emulator for target programs")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEVICE_SYSROOT QEMU)

set(cross mipsel-linux-gnu-)
set(CMAKE_C_COMPILER ${cross}gcc)
set(CMAKE_CXX_COMPILER ${cross}g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU})

execute_process(COMMAND ${cross}gcc -print-file-name=include
  OUTPUT_VARIABLE gccinc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${cross}g++ -dumpversion
  OUTPUT_VARIABLE gccver OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cxxinc /usr/mipsel-linux-gnu/include/c++/${gccver})

set(arch "-march=mips32 -msoft-float -mno-shared -fno-pie")
set(cinc "-nostdinc -isystem ${DEVICE_SYSROOT}/include -isystem ${gccinc}")
# First the generic bits/os_defines.h, in place of the one made for glibc.
set(cxxinc "-isystem ${DEVICE_SYSROOT}/include/c++ -isystem ${cxxinc} \
-isystem ${cxxinc}/mipsel-linux-gnu -isystem ${cxxinc}/backward")
set(CMAKE_C_FLAGS_INIT "${arch} ${cinc}")
set(CMAKE_CXX_FLAGS_INIT
  "${arch} -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc ${cxxinc} ${cinc}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-specs=${DEVICE_SYSROOT}/lib/device.specs -static")
set(CMAKE_CXX_LINK_EXECUTABLE
  "${cross}gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(ENV{PKG_CONFIG_LIBDIR} "${DEVICE_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_FIND_ROOT_PATH "${DEVICE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
