#!/usr/bin/env bash
# A tree configured with the tests and then without them (scripts/test, then
# scripts/run) keeps the old test files: ctest there must fail and say how
# to turn the tests on, not run tests built against another program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake -S "$root" -B "$tmp" -DPOCKETFLAME_TESTS=ON >/dev/null
cmake -S "$root" -B "$tmp" -DPOCKETFLAME_TESTS=OFF >/dev/null
status=0
out=$(cd "$tmp" && ctest -R readme_deps 2>&1) || status=$?
if [ $status = 0 ] || ! grep -q 'POCKETFLAME_TESTS=ON' <<<"$out" || grep -q readme_deps <<<"$out"; then
	echo "ctest in a tree with the tests off: status $status:" >&2
	echo "$out" >&2
	exit 1
fi
