# Install rules and a Debian package: cpack -G DEB in the build tree.
include(GNUInstallDirs)

install(TARGETS pocketflame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_SOURCE_DIR}/docs/pocketflame.6"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# Debian's name for the target; cpack would otherwise ask dpkg, which
# names the build host even when cross-building.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  if(NOT CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" cpu)
    if(cpu MATCHES "^mips")
      if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mips)
      else()
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mipsel)
      endif()
    elseif(cpu MATCHES "^(x86_64|amd64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    elseif(cpu MATCHES "^(aarch64|arm64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(cpu MATCHES "^arm")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    elseif(cpu MATCHES "^i.86$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
    else()
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${cpu}")
    endif()
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pocketflame)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "pocketflame developers <pocketflame@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer of random fractal flames for a 320x240 display")
set(CPACK_PACKAGE_DESCRIPTION "\
pocketflame shows a title picture, then renders one random fractal flame
after another with the flam3 library, drawing a progress bar while it
works. RETURN starts the next flame, ESC quits. It is made for handhelds
with a 320x240 screen and also runs in a window on the desktop.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), \
libflam3-0 (>= 3.1.1), flam3-palette (>= 3.1.1), \
libsdl1.2debian (>= 1.2.15), libsdl-image1.2 (>= 1.2.12)")
set(CPACK_STRIP_FILES ON)

include(CPack)
