#!/bin/bash
# Asks jamnntpd about a JAM base over NNTP, on loopback in a network
# namespace of its own, and stops it.
#
#   nntp.sh JAMNNTPD WORKDIR BASE COMMAND...
#
# The base is the group TEST. Each COMMAND is sent as one line; the server's
# answers go to standard output. jamnntpd's configuration and log stay in
# WORKDIR. Must run as root (unshare -n).
set -eu
exec 2>&1
server=$1 work=$2 base=$3
shift 3
mkdir -p "$work"
echo '127.0.0.1 * -' > "$work/allow"
echo "TEST A 2:200/1.0 $base" > "$work/groups"
: > "$work/users"
printf 'read * unknown-8bit\npost * ""\n' > "$work/xlat"  # no charset translation
printf '%s\r\n' "$@" QUIT > "$work/commands"
export server work
exec timeout -k 5 60 unshare -n bash -c '
  set -eu
  ip link set lo up
  "$server" -port 5000 -groups "$work/groups" -allow "$work/allow" -users "$work/users" \
    -xlat "$work/xlat" -logfile "$work/jamnntpd.log" -noecholog -noencode -def_showto off &
  pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/5000) 2>/dev/null && break
    kill -0 $pid 2>/dev/null || { echo "nntp.sh: jamnntpd did not start"; exit 1; }
    sleep 0.1
  done
  exec 3<>/dev/tcp/127.0.0.1/5000
  cat "$work/commands" >&3
  answered=yes
  timeout 20 cat <&3 || answered=no
  # Stopped by our signal, it ends with 143; anything else is a crash.
  kill $pid 2>/dev/null || true
  wait $pid && status=0 || status=$?
  trap - EXIT
  [ $status -eq 143 ] || { echo "nntp.sh: jamnntpd ended with status $status"; exit 1; }
  [ $answered = yes ] || { echo "nntp.sh: the answers did not end"; exit 1; }
'
