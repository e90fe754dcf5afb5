# The JAM base: the program against the JAM floor, counts, scaling, the
# lock's holds and UTF-8 senders with CHRS kludges.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

# jam_digest DIR: a digest of the contents of the base's four files in DIR.
jam_digest() { (cd "$1/jam" && md5sum bench.jhr bench.jdx bench.jdt bench.jlr | md5sum | cut -d' ' -f1); }

# jam_after_run WHO BASE: .jdt and .jlr must be as generated (jam_pristine);
# the hold the floor tells on standard error is kept under jam_holds_key.
jam_after_run() {
  local file
  for file in jdt jlr; do
    cmp -s "$2/run/jam/bench.$file" "$jam_pristine/jam/bench.$file" || fail "$1 changed bench.$file"
  done
  [[ $1 == jam-floor ]] &&
    jam_holds[$jam_holds_key.floor]+=" $(sed -n 's/.* in one hold of \([0-9.]*\) ms$/\1/p' "$2/out/$1.txt.err")"
  return 0
}

jam_part() {
  jam_data=$(jam_dataset "$JAM_N" "$K")
  jam_small_data=$(jam_dataset $((JAM_N / 10)) "$K")
  jam_contenders=(jam-floor program)
  digest=jam_digest
  after_run() { jam_after_run "$@"; }
  jam_pristine=$jam_data
  say ""
  say "== JAM: one base of $JAM_N messages, every ${K}th from a listed sender ($(listed "$jam_data") deleted);"
  say "   median of $ROUNDS interleaved rounds, standard output to a file, a fresh copy per run"
  say "$(printf '%-6s %9s %9s %15s' "" floor program program/floor)"
  base_rounds jam "$jam_data" ""
  say "(the same report and the same bytes of the base's four files from both: checked)"

  say ""
  say "== JAM: system calls (strace -c -f) and user instructions (callgrind) per message, untimed:"
  say "   a run on the base of $JAM_N messages less one on a base of $((JAM_N / 10)), over the difference"
  local who a b
  for who in "${jam_contenders[@]}"; do
    straced "$who" "$jam_data" "$TMPFS/$who.jam.trace"
    straced "$who" "$jam_small_data" "$TMPFS/$who.jam-small.trace"
    a=$(instructions "$who" "$jam_data") b=$(instructions "$who" "$jam_small_data")
    say "$(printf '%-8s %s calls (%s), %s instructions' "$(label "$who")" \
      "$(per_message "$TMPFS/$who.jam-small.trace" "$TMPFS/$who.jam.trace" $((JAM_N - JAM_N / 10)))" \
      "$(per_call_table "$TMPFS/$who.jam-small.trace" "$TMPFS/$who.jam.trace" $((JAM_N - JAM_N / 10)))" \
      "$(awk -v a="$a" -v b="$b" -v n=$((JAM_N - JAM_N / 10)) 'BEGIN { printf "%.0f", (a - b) / n }')")"
  done

  local big_jam=$((JAM_N * SCALE)) round shift_by rotated count=${#jam_contenders[@]}
  say ""
  say "== JAM scaling: $JAM_N against $big_jam messages, tmpfs, $SCALE_ROUNDS rounds"
  jam_big_data=$(jam_dataset "$big_jam" "$K")
  jam_holds_key=scale
  for ((round = 0; round < SCALE_ROUNDS; round++)); do
    shift_by=$((round % count))
    rotated=("${jam_contenders[@]:shift_by}" "${jam_contenders[@]:0:shift_by}")
    jam_pristine=$jam_data
    interleave jam-scale-small "$TMPFS" "$jam_data" 1 "${rotated[@]}"
    jam_pristine=$jam_big_data
    interleave jam-scale-big "$TMPFS" "$jam_big_data" 1 "${rotated[@]}"
  done
  rm -rf "$TMPFS/run"
  base_scaling jam "$jam_big_data" ""

  say ""
  say "== JAM: a base of UTF-8 senders with CHRS kludges under CHARSET: against the base of"
  say "   the same size without, tmpfs, $ROUNDS rounds"
  jam_utf8_data=$(jam_dataset "$JAM_N" "$K" utf8)
  jam_holds_key=charset
  for ((round = 0; round < ROUNDS; round++)); do
    local pair=(jam_data jam_utf8_data) first=$((round % 2)) which
    for which in "${pair[first]}" "${pair[1 - first]}"; do
      jam_pristine=${!which}
      interleave "jam-$which" "$TMPFS" "$jam_pristine" 1 program
    done
  done
  rm -rf "$TMPFS/run"
  chrs_ratio=$(ratio "$(med jam-jam_utf8_data.program)" "$(med jam-jam_data.program)")
  say "without $(seconds "$(med jam-jam_data.program)")s, UTF-8 with CHRS $(seconds "$(med jam-jam_utf8_data.program)")s, ratio $chrs_ratio (within a round, lowest-highest: $(spread jam-jam_utf8_data.program jam-jam_data.program))"
  say "(each deletes its $(listed "$jam_utf8_data") listed messages: checked)"
  digest=remaining
  after_run() { :; }
}

jam_targets() {
  target "JAM program/floor, tmpfs" "${ratios[jam-tmpfs]}" 1.3
  target "JAM program/floor, work disk ($disk_fs)" "${ratios[jam-disk]}" 1.3
  target "JAM longest single lock hold, ms (strace time stamps, disk and tmpfs at N, tmpfs at ${SCALE}N)" \
    "$(largest program)" 100
  target "JAM time at ${SCALE}N over time at N (tmpfs)" "${scale_ratio[jam.program]}" $((SCALE + 1))
  target "JAM UTF-8 senders with CHRS kludges over a base without (wall, tmpfs)" "$chrs_ratio" 1.10
}
