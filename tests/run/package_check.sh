#!/bin/sh
# The man page renders without warnings and has its sections; the tree
# configures and builds without the tests (GTest not even looked for), and
# the Debian package made from that build holds what it must and passes
# lintian without an error or a warning, filed in Section mail with its Suggests.
set -eu
source_dir=$1

out=$(groff -man -Tutf8 -ww "$source_dir/vornafel.1" 2>&1 >/dev/null)
if [ -n "$out" ]; then echo "man page warnings: $out"; exit 1; fi
page=$(MANWIDTH=80 man -l "$source_dir/vornafel.1" 2>/dev/null)
for section in "EXIT STATUS" FILES ENVIRONMENT NOTES "SEE ALSO"; do
  echo "$page" | grep -q "^$section\$" || { echo "man page lacks $section"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A machine without libgtest-dev: finding GTest is made impossible, and the
# configuration must not need it.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNAFEL_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "configuring without the tests failed"; exit 1; }
cmake --build "$work/build" -j4 >"$work/build.log" 2>&1 ||
  { tail -20 "$work/build.log"; echo "building without the tests failed"; exit 1; }
(cd "$work/build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)

contents=$(dpkg-deb -c "$deb")
echo "$contents"
for path in usr/bin/vornafel usr/share/man/man1/vornafel.1.gz usr/share/doc/vornafel/copyright \
            usr/share/doc/vornafel/changelog.gz usr/share/doc/vornafel/examples/VORNAFEL.CFG; do
  echo "$contents" | grep -q " \./$path\$" || { echo "the package lacks /$path"; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/vornafel" | grep -q ', stripped' || { echo "the binary is not stripped"; exit 1; }
gzip -t "$work/root/usr/share/man/man1/vornafel.1.gz"

if ! command -v lintian >/dev/null; then echo "lintian is not installed (apt-get install lintian)"; exit 1; fi
lintian --display-info "$deb" >"$work/lintian.log" 2>&1 || true
echo "lintian:"
grep -v 'running with root privileges' "$work/lintian.log" || true
if grep -q '^[EW]: ' "$work/lintian.log"; then echo "lintian reports errors or warnings"; exit 1; fi

# Where a package manager files it, and what it suggests beside it.
section=$(dpkg-deb -f "$deb" Section)
[ "$section" = mail ] || { echo "Section is '$section', not mail"; exit 1; }
suggests=$(dpkg-deb -f "$deb" Suggests)
[ "$suggests" = "dos2unix, crashmail | jamnntpd" ] || { echo "Suggests is '$suggests'"; exit 1; }
