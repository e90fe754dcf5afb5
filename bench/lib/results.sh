# Targets with their verdicts, and the results file with the README's summary.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

target_rows=()
targets_met=0
targets_unmeasured=0

verdict_of() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "missed" }'; }

# target WHAT FIGURE LIMIT [VERDICT]: records a target, met when FIGURE is at
# most LIMIT (or as VERDICT says, for a figure that could not be taken).
target() {
  local verdict=${4:-}
  [[ -n $verdict ]] || verdict=$(verdict_of "$2" "$3")
  [[ $verdict == met ]] && targets_met=$((targets_met + 1))
  [[ $verdict == "not measured" ]] && targets_unmeasured=$((targets_unmeasured + 1))
  target_rows+=("$1|$2|$3|$verdict")
}

# target_table ROW...: the rows as a Markdown table.
target_table() {
  local row what figure limit verdict
  echo "| target | figure | at most | verdict |"
  echo "|---|---|---|---|"
  for row in "$@"; do
    IFS='|' read -r what figure limit verdict <<<"$row"
    [[ $verdict == met ]] || verdict="**$verdict**"
    echo "| $what | $figure | $limit | $verdict |"
  done
}

machine_facts() {
  local cpu memory
  cpu=$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)
  memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  echo "| machine | $cpu; $(nproc) CPUs online; $memory of memory |"
  echo "| kernel | Linux $(uname -r) |"
  echo "| work disk | \`$(shown_path "$DISK")\`: $(fs_type "$DISK") on $(fs_source "$DISK") |"
  echo "| tmpfs | \`$(shown_path "$TMPFS")\`: $(fs_type "$TMPFS") |"
  echo "| Python | \`$PYTHON\`, $("$PYTHON" --version 2>&1) |"
  echo "| valgrind, strace | $(valgrind --version), $(strace -V | head -1) |"
  echo "| timed runs | $(binding), every contender alike |"
}

# The README quotes the summary of the last full run written to the default
# results file, on the line after its marker; a QUICK or JAM-only run, or
# one written elsewhere, leaves it alone.
write_readme_summary() {
  local readme=$root/README.md marker='<!-- benchmark summary: written by bench/run.sh -->'
  [[ $quick == 1 || $jam_only == 1 || $squish_only == 1 || $RESULTS != "$bench/RESULTS.md" ]] && return 0
  grep -qxF "$marker" "$readme" || return 0
  local line="Last full run ($started, commit $commit): $summary."
  line=${line/"see bench/RESULTS.md"/"see [bench/RESULTS.md](bench/RESULTS.md)"}
  awk -v marker="$marker" -v line="$line" \
    'skip { skip = 0; print line; next } { print } $0 == marker { skip = 1 }' \
    "$readme" >"$readme.new" && mv "$readme.new" "$readme"
}

write_results() {
  {
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run.sh\` (do not edit by hand): $summary."
    echo
    if [[ $quick == 1 ]]; then
      echo "**QUICK run** (\`QUICK=1\`): small areas, a check that every step works."
      echo "Its call and instruction counts are taken as in a full run; its times are"
      echo "a few milliseconds each, so the timing ratios and verdicts mean little."
      echo
    fi
    if ((jam_only)); then
      echo "**JAM only** (\`JAM_ONLY=1\`): the JAM part alone; the stored-message areas"
      echo "were not measured and their targets are not in this file."
      echo
    fi
    if ((squish_only)); then
      echo "**Squish only** (\`SQUISH_ONLY=1\`): the Squish part alone; the other parts"
      echo "were not measured and their targets are not in this file."
      echo
    fi
    ((failures == 0)) ||
      { echo "**NOT VALID**: $failures runs gave a wrong report or wrong deletions (MISMATCH below)."; echo; }
    echo "| | |"
    echo "|---|---|"
    echo "| date | $started |"
    echo "| duration | $(( (SECONDS - started_at) / 60 )) min $(( (SECONDS - started_at) % 60 )) s, measured by this run |"
    echo "| commit | $commit |"
    echo "| binary | \`$(shown_path "$VORNAFEL")\`, $binary_note |"
    machine_facts
    echo "| load average (1, 5, 15 min) | $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end |"
    echo "| settings | N=$N AREA_SIZE=$AREA_SIZE K=$K CASE=$CASE ROUNDS=$ROUNDS BENCH_CPU=$BENCH_CPU NAMES=$NAMES NAMES_ROUNDS=$NAMES_ROUNDS SCALE=$SCALE SCALE_ROUNDS=$SCALE_ROUNDS MEM_N=$MEM_N STRACE_N=$STRACE_N CALLGRIND_N=$CALLGRIND_N JAM_N=$JAM_N JAM_ONLY=$jam_only SQUISH_N=$SQUISH_N SQUISH_ONLY=$squish_only |"
    echo
    echo "## Targets"
    echo
    target_table "${target_rows[@]}"
    echo
    ((jam_only || squish_only)) || bounds_text
    echo "## How the figures are taken"
    echo
    ((jam_only || squish_only)) || cat <<EOF
- Times: wall-clock time of the whole run, median of interleaved rounds (each
  round runs every contender once, starting with a different one), standard
  output to a file, every run on a fresh copy of the generated areas (the copy
  is not timed). \`floor\` is \`bench/floor.c\` with the four calls per message
  kept and unlinkat per message deleted; \`floor -d\` makes the program's
  careful calls (read-only open with O_NOFOLLOW and O_NONBLOCK, statx, read,
  close; for a message deleted also faccessat where the process does not own
  it, the F_GETLK lock test, renameat2 to a private name, a statx identity
  check of that name, unlinkat, the report line's write). Every contender's
  report and remaining files are compared with the floor's. Times depend on the
  load of the machine (see the load averages above); counts do not.
- System calls: \`strace -c -f\` of one run on one area of $STRACE_N messages, less
  the calls of a run on one empty area (start-up, configuration, the area's
  heading and totals), over the messages. "Kept" is an area where no message
  matches, "deleted" one where every message matches. "Not owner": the copy's
  files and directories are given to uid $OTHER_UID before the run, which runs as
  root; "owner": they belong to the user running it.
- User instructions: callgrind's instruction count (Ir: instructions executed
  in user space; the kernel's work inside system calls is not in it) of a run
  on one area of $CALLGRIND_N messages less that of a run on one area of
  $((CALLGRIND_N / 10)) messages of the same mix, divided by the difference in messages.
  Start-up, the configuration and the area's fixed work cancel out; what is left
  is the cost of a message, its share of the directory listing included. The
  target is judged on the mix of the timed runs (every ${K}th message deleted).
- Writes per line: write calls beyond the empty area's over report lines
  beyond the empty area's, standard output to a file and on a terminal (tmux).
- Peak memory: maximum resident set size from \`/usr/bin/time -v\`.
EOF
    ((squish_only)) || cat <<EOF
- JAM: one base of $JAM_N messages made by \`bench/gen_jam.py\` (headers of about
  360 bytes with the subfields a tosser writes for echomail, in index order;
  every ${K}th message from the listed sender in varying spellings, and a few
  already deleted, locked, emptied or without a sender that no purge may count),
  a fresh copy per run, interleaved rounds of wall-clock times of the whole
  run (standard output to a file, the copy not timed). \`floor\` is
  \`bench/jam_floor.c\`: .jdx and .jhr read from the start with one read per
  64 KiB, a walk of each live header to its sender, then under one hold of the
  F_OFD_SETLK write lock on byte 0 of .jhr three pwrites per match (attribute
  with DELETED, index record FFFFFFFF/FFFFFFFF, modcounter and activemsgs), and
  nothing read again. The program also reads each matching message's index
  record and header again under the lock, in holds of at most 50 ms of work.
  Every report and the four files left are compared byte for byte with the
  floor's, and .jdt and .jlr with the generated ones. The program's longest
  hold comes from strace's time stamps of its lock and release calls
  (\`strace -f --seccomp-bpf -ttt -T -e trace=fcntl\`: from the return of the
  lock call to the start of the release), one untimed run each on the work
  disk and the tmpfs at $JAM_N messages and on the tmpfs at $((JAM_N * SCALE)); the
  floor's one hold is its own clock's. System calls (\`strace -c -f\`) and user
  instructions (callgrind) per message are a run on a base of $JAM_N messages
  less one on a base of $((JAM_N / 10)), over the difference; they are figures,
  not targets.
EOF
    ((jam_only)) || cat <<EOF
- Squish: one base of $SQUISH_N messages made by \`bench/gen_squish.py\` (frames with
  an XMSG, control information and an echomail text of a few hundred bytes, in
  the order written, a few free frames and frames with spare bytes; every
  ${K}th message from the listed sender in the spellings that match), a fresh copy
  per run, interleaved rounds as for JAM. \`floor\` is \`bench/squish_floor.c\`:
  the header, the index and .sqd read whole, then under one hold of the
  F_OFD_SETLK write lock on byte 0 of .sqd the program's own writes in its
  order (the chain links over each frame, the index moved down once with blank
  records at the end, the header, each frame made free and linked to the end
  of the free chain), and nothing read again. The program reads the header,
  the index, each match's frame and its neighbours again under the lock, in
  holds of at most 50 ms, judging and writing. Every report and both files left are
  compared byte for byte with the floor's. Holds and scaling as for JAM, at
  $SQUISH_N and $((SQUISH_N * SCALE)) messages.
EOF
    echo
    echo "## Figures"
    echo
    echo '```text'
    cat "$figures"
    echo '```'
  } >"$RESULTS"
}

# bounds_text: what the yardsticks themselves allow. A program that makes the
# careful calls of floor -d can at best take floor -d's time, and one that
# makes the plain floor's calls at best the plain floor's.
bounds_text() {
  cat <<EOF
What the yardsticks allow, in this run: a program that makes \`floor -d\`'s
careful calls takes at least \`floor -d\`'s time, which is
${ratios[tmpfs.design_over_floor]} of the plain floor's on the tmpfs and
${ratios[disk.design_over_floor]} on the work disk; and even the plain floor takes
${ratios[tmpfs.floor_over_python]} of the Python script's time on the tmpfs. A
program/floor or program/Python limit below those figures cannot be met by a
program that makes those calls.

EOF
}
