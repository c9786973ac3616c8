# Writes the AppStream data OUT from the template IN, with the home page URL
# and the screenshots under SHOTS; either left out when empty.
#   cmake -DIN=... -DOUT=... [-DURL=...] [-DSHOTS=...] -P metainfo.cmake
file(READ "${IN}" xml)
if(NOT URL)
  string(REGEX REPLACE "[^\n]*@URL@[^\n]*\n" "" xml "${xml}")
endif()
if(NOT SHOTS)
  string(REGEX REPLACE " *<screenshots>.*</screenshots>\n" "" xml "${xml}")
endif()
string(CONFIGURE "${xml}" xml @ONLY)
file(WRITE "${OUT}" "${xml}")
