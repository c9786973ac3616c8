#!/bin/sh
# Starts pocketflame from a handheld's launcher: from its own directory, on
# the framebuffer, with the palette file that lies beside it. Settings
# already in the environment win.
# A relative palette path names a file from where the user was.
case ${flam3_palettes:-/} in /*) ;; *) flam3_palettes=$PWD/$flam3_palettes ;; esac
cd "$(dirname "$0")" || exit 1
export flam3_palettes="${flam3_palettes:-$PWD/flam3-palettes.xml}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-fbcon}"
export SDL_FBDEV="${SDL_FBDEV:-/dev/fb0}"
# SDL's fbcon refuses to start without a mouse unless told there is none.
export SDL_NOMOUSE="${SDL_NOMOUSE:-1}"
# Started as its console's session leader (an inittab line, or exec from a
# login shell), the program would die of the SIGHUP that SDL's fbcon sends
# that session when it gives up the console to take a VT of its own.
trap '' HUP
exec ./pocketflame
