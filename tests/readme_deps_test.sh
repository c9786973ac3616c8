#!/usr/bin/env bash
# The README's "Building by hand" packages are what scripts/deps installs:
# its first apt-get line the build group, its second the test and e2e ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=$(awk '/^## /{ on = ($0 == "## Building by hand") } on' "$root/README.md" |
	sed 's/#.*//' | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' | grep -E '^ +apt-get install ' || true)
bad=0
check() { # check N GROUP...: the Nth apt-get line against the groups
	local readme deps
	readme=$(sed -n "$1p" <<<"$lines" | sed 's/^ *apt-get install//' | tr -s ' ' '\n' | sed '/^$/d; /^-/d' | sort -u)
	shift
	deps=$("$root/scripts/deps" --list "$@" | sort -u)
	if [ "$readme" != "$deps" ]; then
		echo "README's apt-get line for $*: $(echo $readme)" >&2
		echo "scripts/deps --list $*: $(echo $deps)" >&2
		bad=1
	fi
}
[ "$(wc -l <<<"$lines")" = 2 ] || { echo "want two apt-get lines in Building by hand, got: $lines" >&2; exit 1; }
check 1 build
check 2 test e2e
exit $bad
