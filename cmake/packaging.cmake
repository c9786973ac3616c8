# Install rules and a Debian package: cpack -G DEB in the build tree.
include(GNUInstallDirs)

set(POCKETFLAME_MAINTAINER "pocketflame developers <pocketflame@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(POCKETFLAME_URL "" CACHE STRING
    "Home page, for the package's Homepage field and the AppStream data; none when empty")
set(POCKETFLAME_SCREENSHOT_URL "" CACHE STRING
    "Web folder with the three screenshots of docs/, for the AppStream data; none when empty")
if(NOT POCKETFLAME_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "POCKETFLAME_MAINTAINER is not 'Name <address>': ${POCKETFLAME_MAINTAINER}")
endif()
foreach(v POCKETFLAME_URL POCKETFLAME_SCREENSHOT_URL)
  if(${v} AND NOT ${v} MATCHES "^https?://[^ ]+[^/ ]$")
    message(FATAL_ERROR "${v} is not an http(s) URL without a trailing slash: ${${v}}")
  endif()
endforeach()

# What only the package has, laid out as under /usr.
set(deb_only "${CMAKE_CURRENT_BINARY_DIR}/deb-only")
set(deb_doc "${deb_only}/${CMAKE_INSTALL_DATAROOTDIR}/doc/pocketflame")
file(MAKE_DIRECTORY "${deb_doc}")
configure_file(packaging/lintian-overrides
               "${deb_only}/${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides/pocketflame" COPYONLY)

# The version is project()'s alone: the manual page's footer and the
# changelog's latest entry are written with it here, the AppStream data's
# latest release below.
file(READ "${PROJECT_SOURCE_DIR}/docs/pocketflame.1" page)
string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+ [^ ]+ )pocketflame " "\\1\"pocketflame ${PROJECT_VERSION}\" "
       page "${page}")
if(NOT page MATCHES "^[.]TH [^\n]*\"pocketflame ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "docs/pocketflame.1: no '.TH POCKETFLAME 1 DATE pocketflame' line first")
endif()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/pocketflame.1" CONTENT "${page}")
configure_file(packaging/changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog" @ONLY)

# Debian wants the manual page and the changelog compressed, and without a
# timestamp in the gzip header.
find_program(GZIP gzip)
if(NOT GZIP)
  message(FATAL_ERROR "gzip not found")
endif()
function(gzipped in out)
  add_custom_command(OUTPUT "${out}"
    COMMAND "${GZIP}" -9n -c "${in}" > "${out}"
    DEPENDS "${in}" VERBATIM)
endfunction()
set(man "${CMAKE_CURRENT_BINARY_DIR}/pocketflame.1.gz")
gzipped("${CMAKE_CURRENT_BINARY_DIR}/pocketflame.1" "${man}")
gzipped("${CMAKE_CURRENT_BINARY_DIR}/changelog" "${deb_doc}/changelog.Debian.gz")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/docs/pocketflame.1")
add_custom_target(gzipped-docs ALL DEPENDS "${man}" "${deb_doc}/changelog.Debian.gz")

# The AppStream data, with the links that the settings above give.
set(metainfo "${CMAKE_CURRENT_BINARY_DIR}/org.example.pocketflame.metainfo.xml")
function(write_metainfo)
  set(IN "${PROJECT_SOURCE_DIR}/data/org.example.pocketflame.metainfo.xml.in")
  set(OUT "${metainfo}")
  set(URL "${POCKETFLAME_URL}")
  set(SHOTS "${POCKETFLAME_SCREENSHOT_URL}")
  set(VERSION "${PROJECT_VERSION}")
  include("${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${IN}" "${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake")
endfunction()
write_metainfo()

install(TARGETS pocketflame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/data/pocketflame.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${metainfo}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/icons/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Full RELRO (relocations read-only, bound at start): lintian warns without
# it, and Debian's mipsel linker does not make them read-only by itself.
target_link_options(pocketflame PRIVATE -Wl,-z,relro,-z,now)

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
set(CPACK_PACKAGE_CONTACT "${POCKETFLAME_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
pocketflame shows a title picture and at once renders a random fractal
flame with the flam3 library, drawing a progress bar while it works. The
finished flame stays until RETURN starts another; ESC quits. It is made
for handhelds with a 320x240 screen and also runs in a window on the
desktop.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A viewer, with nothing to play: graphics, as Debian files flam3's tools,
# and so /usr/bin, not /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(POCKETFLAME_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${POCKETFLAME_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), \
libflam3-0 (>= 3.1.1), flam3-palette (>= 3.1.1), \
libsdl1.2debian (>= 1.2.15), libsdl-image1.2 (>= 1.2.12)")
if(SDL_HAS_X11) # the program watches its window on X itself
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libx11-6 (>= 2:1.6)")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALLED_DIRECTORIES "${deb_only};${CPACK_PACKAGING_INSTALL_PREFIX}")

include(CPack)
