#!/usr/bin/env bash
# scripts/try-package removes only the pocketflame it installed itself: run
# against dpkg and the X server's start stood in for, it must leave one
# that was installed before alone, and remove its own also when it failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/scripts"
cp "$root/scripts/try-package" "$tmp/scripts/"
# The stand-ins: dpkg-query reports $before; dpkg -i fails when $install is
# "fails"; the start ends with $start; dpkg and the start log to $log.
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/bin/sh
[ "$before" = none ] && exit 1
printf '%s 1.0.0-1' "$before"
SH
cat >"$tmp/bin/dpkg" <<'SH'
#!/bin/sh
echo "dpkg $*" >>"$log"
[ "$1 $install" != "-i fails" ]
SH
cat >"$tmp/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
cat >"$tmp/scripts/headless" <<'SH'
#!/bin/sh
echo start >>"$log"
exit "$start"
SH
chmod +x "$tmp"/bin/* "$tmp/scripts/headless"

bad=0
# before (dpkg-query's state, or none: unknown to dpkg), install, start,
# then the calls wanted and the status wanted.
while read -r before install start calls status; do
	log=$tmp/log
	: >"$log"
	got=0
	before=$before install=$install start=$start log=$log PATH=$tmp/bin:$PATH \
		"$tmp/scripts/try-package" x.deb >/dev/null 2>&1 || got=$?
	seen=$(tr ' \n' '_,' <"$log")
	seen=${seen:--}
	if [ "$seen" != "$calls" ] || [ "$got" != "$status" ]; then
		echo "before=$before install=$install start=$start: got $seen status $got, want $calls status $status" >&2
		bad=1
	fi
done <<'CASES'
none ok    0 dpkg_-i_x.deb,start,dpkg_-r_pocketflame, 0
un   ok    0 dpkg_-i_x.deb,start,dpkg_-r_pocketflame, 0
rc   ok    0 dpkg_-i_x.deb,start,dpkg_-r_pocketflame, 0
none ok    1 dpkg_-i_x.deb,start,dpkg_-r_pocketflame, 1
none fails 0 dpkg_-i_x.deb,dpkg_-r_pocketflame, 1
ii   ok    0 - 0
iU   ok    0 - 0
CASES
exit $bad
