# The Squish base: the program against the Squish floor, scaling and the
# lock's holds.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

# squish_digest DIR: a digest of the contents of the base's files in DIR.
squish_digest() { (cd "$1/squish" && md5sum bench.sqd bench.sqi | md5sum | cut -d' ' -f1); }

# squish_after_run WHO BASE: no file beside the base's two, and the floor's
# hold kept under jam_holds_key.
squish_after_run() {
  [[ $(ls "$2/run/squish") == $'bench.sqd\nbench.sqi' ]] || fail "$1 left other files in squish/"
  [[ $1 == squish-floor ]] &&
    jam_holds[squish.$jam_holds_key.floor]+=" $(sed -n 's/.* in one hold of \([0-9.]*\) ms$/\1/p' "$2/out/$1.txt.err")"
  return 0
}


squish_part() {
  local data small big=$((SQUISH_N * SCALE)) round shift_by rotated
  data=$(squish_dataset "$SQUISH_N" "$K")
  local contenders=(squish-floor program) count=2
  digest=squish_digest
  after_run() { squish_after_run "$@"; }
  say ""
  say "== Squish: one base of $SQUISH_N messages, every ${K}th from a listed sender ($(listed "$data") deleted);"
  say "   median of $ROUNDS interleaved rounds, standard output to a file, a fresh copy per run"
  say "$(printf '%-6s %9s %9s %15s' "" floor program program/floor)"
  base_rounds squish "$data" squish.
  say "(the same report and the same bytes of .sqd and .sqi from both: checked)"

  say ""
  say "== Squish scaling: $SQUISH_N against $big messages, tmpfs, $SCALE_ROUNDS rounds"
  small=$data
  big=$(squish_dataset "$big" "$K")
  jam_holds_key=scale
  for ((round = 0; round < SCALE_ROUNDS; round++)); do
    shift_by=$((round % count))
    rotated=("${contenders[@]:shift_by}" "${contenders[@]:0:shift_by}")
    interleave squish-scale-small "$TMPFS" "$small" 1 "${rotated[@]}"
    interleave squish-scale-big "$TMPFS" "$big" 1 "${rotated[@]}"
  done
  rm -rf "$TMPFS/run"
  base_scaling squish "$big" squish.
  digest=remaining
  after_run() { :; }
}

squish_targets() {
  target "Squish program/floor, tmpfs" "${ratios[squish-tmpfs]}" 1.3
  target "Squish program/floor, work disk ($disk_fs)" "${ratios[squish-disk]}" 1.3
  target "Squish longest single lock hold, ms (strace time stamps, disk and tmpfs at N, tmpfs at ${SCALE}N)" \
    "$(largest squish.program)" 100
  target "Squish time at ${SCALE}N over time at N (tmpfs)" "${scale_ratio[squish.program]}" $((SCALE + 1))
}
