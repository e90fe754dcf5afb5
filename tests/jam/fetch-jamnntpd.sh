#!/bin/sh
# Unpacks jamnntpd's i386 build under DIR (DIR/jamnntpd/usr/sbin/jamnntpd),
# unless it is there already. It is unpacked, never installed: its package
# would start a server on every interface. Needs the i386 architecture in
# dpkg (dpkg --add-architecture i386; apt-get update) and libc6:i386 to run.
set -eu
dir=$1
[ -x "$dir/jamnntpd/usr/sbin/jamnntpd" ] && exit 0
mkdir -p "$dir"
work=$(mktemp -d "$dir/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download jamnntpd:i386
dpkg-deb -x jamnntpd_*_i386.deb "$dir/jamnntpd"
