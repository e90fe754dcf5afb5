#!/bin/sh
# Makes a JAM base the way a Linux point system gets one: a packet per message
# written by crashwrite, all tossed by crashmail into one JAM area.
#
#   toss.sh WORKDIR BASE SENDERS [FIRST [KLUDGES]]
#
# SENDERS is a file of sender names, one a line, kept byte for byte (trailing
# spaces too; an empty line gives a message without a sender name). Message
# i (from FIRST, 1 unless given) has the subject "Message i". KLUDGES, when
# given, has a line for each sender: a kludge line for that message's text
# (such as "CHRS: CP866 2", which crashmail keeps as an FTSKLUDGE subfield),
# or an empty line for none. Everything
# crashmail writes stays in WORKDIR; BASE is the base's path without
# extension. A BASE that exists gets the messages appended.
#
# crashmail tosses packets in the order of their names, and crashwrite's
# names do not always rise from one packet to the next (near the turn of a
# second they may not), so each packet is renamed after the message's number
# as soon as it is written.
set -eu
exec 2>&1
work=$1 base=$2 senders=$3 first=${4:-1} kludges=${5:-/dev/null}
mkdir -p "$work/pkt" "$work/new" "$work/tmp"
cat > "$work/prefs" <<PREFS
SYSOP "Test Sysop"
LOGFILE "$work/crashmail.log"
LOGLEVEL 3
DUPEFILE "$work/dupes" 200
DUPEMODE IGNORE
DEFAULTZONE 2
INBOUND "$work/tmp"
OUTBOUND "$work/tmp"
TEMPDIR "$work/tmp"
CREATEPKTDIR "$work/tmp"
PACKETDIR "$work/tmp"
STATSFILE "$work/stats"
AKA 2:200/1.0
AREA "BAD" 2:200/1.0 JAM "$work/bad"
AREA "TEST" 2:200/1.0 JAM "$base"
PREFS
i=$((first - 1))
exec 3<"$kludges"
while IFS= read -r name; do
  i=$((i + 1))
  kludge=
  IFS= read -r kludge <&3 || kludge=
  if [ -n "$kludge" ]; then
    printf '\001%s\nA line of text.\n' "$kludge" > "$work/text"
  else
    printf 'A line of text.\n' > "$work/text"
  fi
  crashwrite DIR "$work/new" FROMNAME "$name" FROMADDR 2:200/2 TONAME All TOADDR 2:200/1 \
    SUBJECT "Message $i" AREA TEST TEXT "$work/text" >/dev/null
  mv "$work/new/"*.pkt "$work/pkt/$(printf '%08x' "$i").pkt"
done < "$senders"
crashmail SETTINGS "$work/prefs" TOSSDIR "$work/pkt" NOSECURITY >/dev/null
if [ -n "$(ls "$work/pkt")" ]; then
  echo "toss.sh: crashmail left packets in $work/pkt" >&2
  exit 1
fi
