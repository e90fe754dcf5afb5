#!/bin/sh
# The man page renders without warnings, and the Debian package holds the
# binary and the man page.
set -eu
source_dir=$1
build_dir=$2
out=$(groff -man -Tutf8 -ww "$source_dir/vornafel.1" 2>&1 >/dev/null)
if [ -n "$out" ]; then echo "man page warnings: $out"; exit 1; fi
man -l "$source_dir/vornafel.1" 2>/dev/null | grep -q "EXIT STATUS"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build_dir" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
echo "$contents" | grep -q '\./usr/bin/vornafel$'
echo "$contents" | grep -q '\./usr/share/man/man1/vornafel\.1'
