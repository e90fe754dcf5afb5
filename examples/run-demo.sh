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
jam_sizes() { ( cd mail/jam && wc -c demoecho.* ); }
jam_before=$(jam_sizes)
echo "== vornafel:"
status=0
"$binary" || status=$?
echo "== exit status $status; messages left:"
( cd mail && ls -1 echo/ empty/ netmail/ )
if [ "$(jam_sizes)" = "$jam_before" ]; then
  echo "== the JAM base mail/jam/demoecho: its four files at the sizes they had; the"
  echo "   deleted messages are marked deleted in them; their space comes back only"
  echo "   when a packer that works packs the base:"
else
  echo "== the JAM base mail/jam/demoecho: its files changed size:"
fi
jam_sizes
echo "== the Squish base mail/squish/demoecho: its deleted messages' frames are"
echo "   free frames now, which the next message written reuses:"
( cd mail/squish && wc -c demoecho.* )
