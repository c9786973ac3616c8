# Writes the AppStream data OUT from the template IN, with VERSION as its
# latest release, the home page URL and the screenshots under SHOTS; either
# of the last two left out when empty.
#   cmake -DIN=... -DOUT=... -DVERSION=... [-DURL=...] [-DSHOTS=...] -P metainfo.cmake
if(NOT VERSION)
  message(FATAL_ERROR "metainfo.cmake: no VERSION")
endif()
file(READ "${IN}" xml)
if(NOT URL)
  string(REGEX REPLACE "[^\n]*@URL@[^\n]*\n" "" xml "${xml}")
endif()
if(NOT SHOTS)
  string(REGEX REPLACE " *<screenshots>.*</screenshots>\n" "" xml "${xml}")
endif()
string(CONFIGURE "${xml}" xml @ONLY)
file(WRITE "${OUT}" "${xml}")
