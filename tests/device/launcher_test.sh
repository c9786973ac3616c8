#!/usr/bin/env bash
# The handheld's launcher (device/package/pocketflame.sh), run from another
# directory with a stand-in ./pocketflame beside it that prints what it was
# started with: each setting the user made stands, a relative palette path
# still names the file it named, and what is unset or empty gets the
# package's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pkg=$tmp/pkg
mkdir "$pkg" "$tmp/home"
cp "$root/device/package/pocketflame.sh" "$pkg/"
printf '#!/bin/sh\necho "$flam3_palettes $SDL_VIDEODRIVER $SDL_FBDEV $SDL_NOMOUSE"\n' >"$pkg/pocketflame"
chmod +x "$pkg/pocketflame"

own="$pkg/flam3-palettes.xml fbcon /dev/fb0 1"
bad=0
while IFS='|' read -r set want; do
	# shellcheck disable=SC2086
	got=$(cd "$tmp/home" && env -u flam3_palettes -u SDL_VIDEODRIVER -u SDL_FBDEV \
		-u SDL_NOMOUSE $set "$pkg/pocketflame.sh")
	if [ "$got" != "$want" ]; then
		echo "launcher with '$set': started the program with '$got', want '$want'" >&2
		bad=1
	fi
done <<CASES
|$own
flam3_palettes=/srv/mine.xml SDL_VIDEODRIVER=dummy SDL_FBDEV=/dev/fb1 SDL_NOMOUSE=0|/srv/mine.xml dummy /dev/fb1 0
flam3_palettes=mine.xml|$tmp/home/mine.xml fbcon /dev/fb0 1
flam3_palettes= SDL_VIDEODRIVER=|$own
CASES
exit $bad
