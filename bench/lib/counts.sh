# Untimed runs that count: system calls (strace -c), user instructions
# (callgrind), and the holds of a base's lock (strace time stamps).
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

# calls TRACE [SYSCALL...]: calls in an strace -c summary (all of them, or the
# named system calls).
calls() {
  local trace=$1
  shift
  awk -v want=" $* " '$4 ~ /^[0-9]+$/ && $NF != "total" {
    if (want == "  " || index(want, " " $NF " ")) n += $4 } END { print n + 0 }' "$trace"
}

# prepared WHO DATASET OWNER: a fresh copy of DATASET on the tmpfs, its files
# given to OTHER_UID when OWNER is "other"; sets cmd to WHO's command line.
prepared() {
  fresh "$2" "$TMPFS"
  [[ $3 == other ]] && chown -R "$OTHER_UID" "$TMPFS/run"
  contender "$1" "$TMPFS/run"
}

# straced WHO DATASET TRACE [OWNER]: WHO under strace -c -f, output to TRACE.out.
straced() {
  local cmd
  prepared "$1" "$2" "${4:-self}"
  (cd "$TMPFS/run" && strace -f -c -o "$3" "${cmd[@]}" >"$3.out" 2>"$3.err")
  check_total "$3.out" "$(listed "$2")" "$1 under strace"
}

# per_message BASE TRACE MESSAGES: system calls per message beyond those of BASE.
per_message() {
  awk -v a="$(calls "$2")" -v b="$(calls "$1")" -v n="$3" 'BEGIN { printf "%.2f", (a - b) / n }'
}

# per_call_table BASE TRACE MESSAGES: each system call per message beyond BASE.
per_call_table() {
  awk -v messages="$3" '
    FNR == 1 { file++ }
    $4 ~ /^[0-9]+$/ && $NF != "total" { n[file, $NF] += $4; seen[$NF] = 1 }
    END { for (s in seen) { d = (n[2, s] - n[1, s]) / messages
            if (d >= 0.005) printf "%s %.2f\n", s, d } }' "$1" "$2" | sort | paste -sd, | sed 's/,/, /g'
}

write_calls() { calls "$1" write writev pwrite64 pwritev pwritev2; }
lines_of() { tr -cd '\n' <"$1" | wc -c; }

# console_trace DATASET TRACE: the program under strace on a terminal (tmux).
console_trace() {
  fresh "$1" "$TMPFS"
  tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -c "$TMPFS/run" \
    "strace -f -c -o '$2' '$VORNAFEL'; tmux -L '$tmux_socket' wait-for -S vornafel-done"
  timeout 600 tmux -L "$tmux_socket" wait-for vornafel-done
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
}

# instructions WHO DATASET: the user-space instructions callgrind counts for a
# run of WHO on a fresh copy of DATASET.
instructions() {
  local cmd
  prepared "$1" "$2" self
  (cd "$TMPFS/run" && valgrind --tool=callgrind --callgrind-out-file="$TMPFS/callgrind.out" \
    "${cmd[@]}" >"$TMPFS/out/callgrind.txt" 2>"$TMPFS/callgrind.err")
  check_total "$TMPFS/out/callgrind.txt" "$(listed "$2")" "$1 under callgrind"
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$TMPFS/callgrind.err"
}

declare -A jam_holds

# The largest of the numbers kept under KEY (0 when there are none).
# shellcheck disable=SC2086
largest() { printf '%s\n' 0 ${jam_holds[$1]:-} | sort -g | tail -1; }

# traced_holds WHO DATASET BASE: the holds of the JAM lock in a run of WHO on a
# fresh copy of DATASET at BASE, from strace's time stamps of its fcntl calls
# (only fcntl is traced, through seccomp-bpf, so no other call is slowed): a
# hold runs from the return of an F_OFD_SETLK write lock (its start plus the
# time -T gives it) to the start of its release. Sets hold_ms to the longest
# (ms) and hold_count to their number; a run that deleted without a hold seen
# is a mismatch.
traced_holds() {
  local cmd trace=$3/out/$1.locks.trace
  fresh "$2" "$3"
  contender "$1" "$3/run"
  (cd "$3/run" && strace -f --seccomp-bpf -ttt -T -e trace=fcntl -o "$trace" "${cmd[@]}" \
    >"$trace.out" 2>"$trace.err") || { say "$1 failed under strace: $(tail -1 "$trace.err")"; exit 2; }
  check_total "$trace.out" "$(listed "$2")" "$1 under strace"
  read -r hold_ms hold_count < <(awk '
    /F_OFD_SETLK, \{l_type=F_WRLCK/ && / = 0 <[0-9.]*>$/ {
      t = $NF; gsub(/[<>]/, "", t); began[$1] = $2 + t }
    /F_OFD_SETLK, \{l_type=F_UNLCK/ && ($1 in began) {
      d = ($2 - began[$1]) * 1000; if (d > longest) longest = d; delete began[$1]; n++ }
    END { if (n) printf "%.2f %d\n", longest, n; else print "- 0" }' "$trace")
  rm -rf "$3/run"
  if [[ $hold_ms == - ]]; then
    fail "$1 deleted $(listed "$2") messages without a lock hold seen under strace"
    hold_ms=0
  fi
}
