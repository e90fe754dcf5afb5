# The stored-message areas: the program against both floors and Python,
# the name list, CHARSET:, the other file name case, counts, scaling, memory.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

stored_message_part() {
  main_data=$(dataset "$N" "$K" "$CASE")
  area_count=$(areas "$main_data" | wc -l)
  say ""
  say "== N=$N messages in $area_count areas, every ${K}th from a listed sender, $CASE-case names;"
  say "   median of $ROUNDS interleaved rounds, standard output to a file, a fresh copy per run"
  say "$(printf '%-6s %9s %9s %9s %9s %14s %17s %15s' "" program floor "floor -d" python \
    program/floor "program/(floor -d)" program/python)"
  for fs in disk tmpfs; do
    base=$DISK
    [[ $fs == tmpfs ]] && base=$TMPFS
    interleave "$fs" "$base" "$main_data" "$ROUNDS" floor design program python
    p=$(med "$fs.program") f=$(med "$fs.floor") d=$(med "$fs.design") y=$(med "$fs.python")
    ratios[$fs.floor]=$(ratio "$p" "$f")
    ratios[$fs.design]=$(ratio "$p" "$d")
    ratios[$fs.python]=$(ratio "$p" "$y")
    ratios[$fs.design_over_floor]=$(ratio "$d" "$f")
    ratios[$fs.floor_over_python]=$(ratio "$f" "$y")
    say "$(printf '%-6s %8ss %8ss %8ss %8ss %14s %17s %15s' "$fs" "$(seconds "$p")" "$(seconds "$f")" \
      "$(seconds "$d")" "$(seconds "$y")" "${ratios[$fs.floor]}" "${ratios[$fs.design]}" "${ratios[$fs.python]}")"
    say "       CPU time: program $(seconds "$(med "$fs.program.cpu")")s, floor $(seconds "$(med "$fs.floor.cpu")")s, floor -d $(seconds "$(med "$fs.design.cpu")")s, python $(seconds "$(med "$fs.python.cpu")")s"
    say "       the yardsticks against each other: floor -d/floor ${ratios[$fs.design_over_floor]}, floor/python ${ratios[$fs.floor_over_python]}"
    say "       within a round, lowest-highest: program/floor $(spread "$fs.program" "$fs.floor"), program/(floor -d) $(spread "$fs.program" "$fs.design"), program/python $(spread "$fs.program" "$fs.python")"
    rm -rf "$base/run"
  done

  say ""
  say "== name list: 1 NAME entry against $NAMES (the listed sender last), tmpfs, $NAMES_ROUNDS rounds"
  "$PYTHON" "$bench/gen_area.py" "$DISK" --messages "$N" --area-size "$AREA_SIZE" \
    --names "$NAMES" --config-only
  mv "$DISK/VORNAFEL.CFG" "$DISK/names.cfg"
  run_many_names() {
    cp "$DISK/names.cfg" "$1/VORNAFEL.CFG"
    timed "$1" "$2" "$VORNAFEL"
  }
  interleave names "$TMPFS" "$main_data" "$NAMES_ROUNDS" program many_names
  one=$(med names.program) many=$(med names.many_names)
  names_ratio=$(ratio "$many" "$one")
  one_cpu=$(med names.program.cpu) many_cpu=$(med names.many_names.cpu)
  names_cpu_ratio=$(ratio "$many_cpu" "$one_cpu")
  say "wall time: 1 name $(seconds "$one")s, $NAMES names $(seconds "$many")s, ratio $names_ratio"
  say "CPU time:  1 name $(seconds "$one_cpu")s, $NAMES names $(seconds "$many_cpu")s, ratio $names_cpu_ratio"
  say "(the same report and deletions with both lists: checked)"

  say ""
  say "== CHARSET:CP866 before the areas against the same file without it, tmpfs, $ROUNDS rounds"
  { printf 'CHARSET:CP866\r\n'; cat "$main_data/VORNAFEL.CFG"; } >"$DISK/charset.cfg"
  run_charset() {
    cp "$DISK/charset.cfg" "$1/VORNAFEL.CFG"
    timed "$1" "$2" "$VORNAFEL"
  }
  interleave charset "$TMPFS" "$main_data" "$ROUNDS" program charset
  charset_ratio=$(ratio "$(med charset.charset)" "$(med charset.program)")
  charset_cpu_ratio=$(ratio "$(med charset.charset.cpu)" "$(med charset.program.cpu)")
  say "wall time: without $(seconds "$(med charset.program)")s, with CHARSET:CP866 $(seconds "$(med charset.charset)")s, ratio $charset_ratio (within a round, lowest-highest: $(spread charset.charset charset.program))"
  say "CPU time:  ratio $charset_cpu_ratio"
  say "(the same report and deletions with both files: checked)"

  other_case=lower
  [[ $CASE == lower ]] && other_case=upper
  say ""
  say "== $other_case-case file names, tmpfs, $ROUNDS rounds"
  case_data=$(dataset "$N" "$K" "$other_case")
  interleave case "$TMPFS" "$case_data" "$ROUNDS" floor design program
  p=$(med case.program) f=$(med case.floor) d=$(med case.design)
  say "program $(seconds "$p")s, floor $(seconds "$f")s, floor -d $(seconds "$d")s; program/floor $(ratio "$p" "$f"), program/(floor -d) $(ratio "$p" "$d")"

  say ""
  say "== system calls per message (strace -c -f, untimed, one area of $STRACE_N messages,"
  say "   less a run on one empty area)"
  empty=$(dataset 0 "$K" "$CASE")
  kept_data=$(dataset "$STRACE_N" 0 "$CASE" "$STRACE_N")
  deleted_data=$(dataset "$STRACE_N" 1 "$CASE" "$STRACE_N")
  mixed_data=$(dataset "$STRACE_N" "$K" "$CASE" "$STRACE_N")
  owners=(self)
  if ((EUID == 0)); then
    owners+=(other)
  else
    say "(not owner: not measured; giving the messages another owner needs root)"
  fi
  for who in program design floor; do
    trace=$TMPFS/$who
    straced "$who" "$empty" "$trace.empty.trace"
    straced "$who" "$kept_data" "$trace.kept.trace"
    calls_per[$who.kept]=$(per_message "$trace.empty.trace" "$trace.kept.trace" "$STRACE_N")
    say "$(printf '%-8s kept:               %5s (%s)' "$(label "$who")" "${calls_per[$who.kept]}" \
      "$(per_call_table "$trace.empty.trace" "$trace.kept.trace" "$STRACE_N")")"
    for owner in "${owners[@]}"; do
      straced "$who" "$deleted_data" "$trace.deleted-$owner.trace" "$owner"
      calls_per[$who.$owner]=$(per_message "$trace.empty.trace" "$trace.deleted-$owner.trace" "$STRACE_N")
      [[ $owner == self ]] && whose="owner" || whose="not owner"
      say "$(printf '%-8s deleted, %-10s %5s (%s)' "" "$whose:" "${calls_per[$who.$owner]}" \
        "$(per_call_table "$trace.empty.trace" "$trace.deleted-$owner.trace" "$STRACE_N")")"
    done
  done
  straced program "$mixed_data" "$TMPFS/program.mixed.trace"
  say "program, every ${K}th deleted: $(per_message "$TMPFS/program.empty.trace" "$TMPFS/program.mixed.trace" "$STRACE_N") calls per message"
  # Lines and writes beyond those of the empty area: the console's start-up and
  # end (the cursor query, the text area set and reset) are not printed lines.
  lines_empty=$(lines_of "$TMPFS/program.empty.trace.out")
  lines=$(lines_of "$TMPFS/program.mixed.trace.out")
  console_trace "$empty" "$TMPFS/console-empty.trace"
  console_trace "$mixed_data" "$TMPFS/console.trace"
  for mode in redirected console; do
    if [[ $mode == redirected ]]; then
      all=$(write_calls "$TMPFS/program.mixed.trace") base=$(write_calls "$TMPFS/program.empty.trace")
    else
      all=$(write_calls "$TMPFS/console.trace") base=$(write_calls "$TMPFS/console-empty.trace")
    fi
    per_line[$mode]=$(awk -v a="$all" -v b="$base" -v l="$lines" -v m="$lines_empty" \
      'BEGIN { printf "%.3f", (a - b) / (l - m) }')
    say "writes, $mode: $all write calls for $lines lines; ${per_line[$mode]} per line beyond the empty area's ($base for $lines_empty)"
  done
  worst_per_line=$(awk -v a="${per_line[redirected]}" -v b="${per_line[console]}" 'BEGIN { print (a > b) ? a : b }')

  say ""
  small=$((CALLGRIND_N / 10))
  say "== user instructions per message (valgrind --tool=callgrind, untimed): a run on one"
  say "   area of $CALLGRIND_N messages less a run on one area of $small, over the difference"
  say "$(printf '%-28s %9s %9s %9s %17s' "" program "floor -d" floor "program/(floor -d)")"
  for mix in "$K" 0 1; do
    big_set=$(dataset "$CALLGRIND_N" "$mix" "$CASE" "$CALLGRIND_N")
    small_set=$(dataset "$small" "$mix" "$CASE" "$CALLGRIND_N")
    counted=()
    for who in program design floor; do
      a=$(instructions "$who" "$big_set") b=$(instructions "$who" "$small_set")
      instructions_per[$who.$mix]=$(awk -v a="$a" -v b="$b" -v n=$((CALLGRIND_N - small)) \
        'BEGIN { printf "%.0f", (a - b) / n }')
      counted+=("$(label "$who") $a - $b")
    done
    case $mix in
      0) what="kept (none deleted)" ;;
      1) what="deleted (every one)" ;;
      *) what="every ${mix}th deleted" ;;
    esac
    say "$(printf '%-28s %9s %9s %9s %17s' "$what" "${instructions_per[program.$mix]}" \
      "${instructions_per[design.$mix]}" "${instructions_per[floor.$mix]}" \
      "$(ratio "${instructions_per[program.$mix]}" "${instructions_per[design.$mix]}")")"
    say "$(printf '%-28s %s' "" "(counted: $(printf '%s, ' "${counted[@]}" | sed 's/, $//'))")"
  done

  say ""
  big=$((N * SCALE))
  say "== scaling: N=$N against N=$big, tmpfs, $SCALE_ROUNDS rounds"
  big_data=$(dataset "$big" "$K" "$CASE")
  for ((round = 0; round < SCALE_ROUNDS; round++)); do
    for size in small big; do
      data=$main_data
      [[ $size == big ]] && data=$big_data
      for who in program floor; do
        fresh "$data" "$TMPFS"
        run_contender "$who" "$TMPFS/run" "$TMPFS/out/scale.txt"
        check_total "$TMPFS/out/scale.txt" "$(listed "$data")" "$who"
        times[scale.$size.$who]+=" $elapsed"
      done
    done
  done
  rm -rf "$TMPFS/run"
  for who in program floor; do
    small_t=$(med "scale.small.$who") big_t=$(med "scale.big.$who")
    scale_ratio[$who]=$(ratio "$big_t" "$small_t")
    say "$who: N $(seconds "$small_t")s, ${SCALE}N $(seconds "$big_t")s, ratio ${scale_ratio[$who]}"
  done

  say ""
  mem_data=$(dataset "$MEM_N" "$K" "$CASE")
  say "== peak memory at N=$MEM_N ($(areas "$mem_data" | wc -l) areas), tmpfs"
  fresh "$mem_data" "$TMPFS"
  (cd "$TMPFS/run" && /usr/bin/time -v -o "$TMPFS/time.txt" "$VORNAFEL" >"$TMPFS/out/mem.txt")
  check_total "$TMPFS/out/mem.txt" "$(listed "$mem_data")" program
  rm -rf "$TMPFS/run"
  peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$TMPFS/time.txt")
  peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
  say "maximum resident set size $peak_mib MiB"
}

stored_message_targets() {
  target "program/(floor -d), tmpfs" "${ratios[tmpfs.design]}" 1.05
  target "program/(floor -d), work disk ($disk_fs)" "${ratios[disk.design]}" 1.05
  target "program/floor, tmpfs" "${ratios[tmpfs.floor]}" 1.15
  target "program/floor, work disk ($disk_fs)" "${ratios[disk.floor]}" 1.25
  target "program/Python, tmpfs" "${ratios[tmpfs.python]}" 0.5
  target "system calls per message kept" "${calls_per[program.kept]}" 4
  if ((EUID == 0)); then
    target "system calls per message deleted, not owner" "${calls_per[program.other]}" 10
  else
    target "system calls per message deleted, not owner" "not measured (needs root)" 10 "not measured"
  fi
  target "system calls per message deleted, owner" "${calls_per[program.self]}" 9
  target "user instructions per message (every ${K}th deleted)" "${instructions_per[program.$K]}" 2000
  target "user instructions per message over floor -d's" \
    "$(ratio "${instructions_per[program.$K]}" "${instructions_per[design.$K]}")" 2
  target "write calls per report line (to a file ${per_line[redirected]}, on a terminal ${per_line[console]})" \
    "$worst_per_line" 1
  target "time at ${SCALE}N over time at N (tmpfs)" "${scale_ratio[program]}" $((SCALE + 1))
  target "peak memory at $MEM_N messages, MiB" "$peak_mib" 64
  names_worst=$(awk -v a="$names_ratio" -v b="$names_cpu_ratio" 'BEGIN { print (a > b) ? a : b }')
  target "$NAMES NAME entries over 1 (wall $names_ratio, CPU $names_cpu_ratio; the larger)" "$names_worst" 1.10
  target "CHARSET:CP866 over no CHARSET: (wall, tmpfs)" "$charset_ratio" 1.05
}
