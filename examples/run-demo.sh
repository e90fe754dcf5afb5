#!/bin/sh
# Runs vornafel on a fresh copy of the bundled example, so the demo can be run again and again.
set -e
binary=$1
example=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vornafel-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$example/VORNAFEL.CFG" "$example/mail" "$work/"
mkdir -p "$work/mail/empty"  # the empty area (git keeps no empty directory)
cd "$work"
echo "== VORNAFEL.CFG in $work:"
cat VORNAFEL.CFG | tr -d '\r'
echo "== vornafel:"
status=0
"$binary" || status=$?
echo "== exit status $status; messages left:"
( cd mail && ls -1 */ )
