# Data sets, contenders and their timed runs: fresh copies, the check of
# every report and of the files left, interleaved rounds and their medians,
# and the rounds of a message base against its floor.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

# ---- data sets --------------------------------------------------------------

# dataset MESSAGES K CASE [AREA_SIZE]: prints the directory of a pristine
# generated data set (VORNAFEL.CFG with one name and the areas), generating it
# on first use.
dataset() {
  local size=${4:-$AREA_SIZE}
  local dir=$DISK/pristine/m$1-k$2-$3-a$size
  if [[ ! -f $dir.done ]]; then
    rm -rf "$dir"
    mkdir -p "$DISK/pristine"
    "$PYTHON" "$bench/gen_area.py" "$dir" --messages "$1" --every "$2" --case "$3" \
      --area-size "$size" >"$dir.summary"
    mv "$dir.summary" "$dir.done"
  fi
  printf '%s\n' "$dir"
}

# jam_dataset MESSAGES K [utf8]: prints the directory of a pristine generated
# JAM base (jam/bench.*, and VORNAFEL.CFG naming it and the listed sender),
# generating it on first use; with utf8, of UTF-8 senders with CHRS kludges
# under CHARSET:.
jam_dataset() {
  local dir=$DISK/pristine/jam-m$1-k$2${3:+-$3} flags=()
  [[ ${3:-} == utf8 ]] && flags=(--utf8)
  if [[ ! -f $dir.done ]]; then
    rm -rf "$dir"
    mkdir -p "$DISK/pristine"
    "$PYTHON" "$bench/gen_jam.py" "$dir" --messages "$1" --every "$2" "${flags[@]}" >"$dir.summary"
    mv "$dir.summary" "$dir.done"
  fi
  printf '%s\n' "$dir"
}

# squish_dataset MESSAGES K: the same for a Squish base (squish/bench.*).
squish_dataset() {
  local dir=$DISK/pristine/squish-m$1-k$2
  if [[ ! -f $dir.done ]]; then
    rm -rf "$dir"
    mkdir -p "$DISK/pristine"
    "$PYTHON" "$bench/gen_squish.py" "$dir" --messages "$1" --every "$2" >"$dir.summary"
    mv "$dir.summary" "$dir.done"
  fi
  printf '%s\n' "$dir"
}

# listed DATASET: how many messages a correct purge deletes.
listed() { sed -n 's/.*listed=\([0-9]*\).*/\1/p' "$1.done"; }

# areas DATASET: the area directories, as VORNAFEL.CFG lists them.
areas() { sed -n 's/^PATH:\(.*\)\r$/\1/p' "$1/VORNAFEL.CFG"; }

# fresh DATASET BASE: a fresh copy of the data set at BASE/run (not timed).
fresh() {
  rm -rf "$2/run"
  mkdir -p "$2/out"
  cp -a "$1" "$2/run"
  sync
}

# ---- contenders -------------------------------------------------------------

# contender WHO DIR: the command line of WHO for a copy of a data set at DIR,
# into the caller's array cmd. The floor is given the areas and the listed name
# on its command line; design is the floor with the program's careful calls.
# For a JAM base, jam-floor is its floor; the program reads the data set's
# VORNAFEL.CFG either way.
contender() {
  local area
  case $1 in
    program) cmd=("$VORNAFEL") ;;
    floor | design)
      cmd=("$BUILD/floor")
      [[ $1 == design ]] && cmd+=(-d)
      cmd+=(-n "John Smith")
      for area in $(areas "$2"); do cmd+=("$area"); done
      ;;
    python) cmd=("$PYTHON" "$bench/purge.py") ;;
    jam-floor) cmd=("$BUILD/jam_floor" -v -n "John Smith" jam/bench) ;;
    squish-floor) cmd=("$BUILD/squish_floor" -v -n "John Smith" squish/bench) ;;
    *) echo "no contender $1" >&2; exit 2 ;;
  esac
}

# label WHO: the contender's name in the figures.
label() { case $1 in design) echo "floor -d" ;; jam-floor | squish-floor) echo "floor" ;; *) echo "$1" ;; esac; }

# ---- timing -----------------------------------------------------------------

# The user plus system CPU time of this shell's finished children, in
# microseconds. The times builtin must run in this shell, not in a subshell.
children_cpu() {
  awk 'END { t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%d", t * 1e6 }' "$TMPFS/times.txt"
}

# timed DIR OUTPUT COMMAND...: runs COMMAND in DIR with standard output to the
# file OUTPUT; sets elapsed (wall time) and cpu (user plus system time), in
# microseconds, and logs them. A failing command ends the benchmark.
timed() {
  local dir=$1 output=$2 status=0 t0 t1 c0
  shift 2
  times >"$TMPFS/times.txt"
  c0=$(children_cpu)
  pushd "$dir" >/dev/null
  t0=$EPOCHREALTIME
  "${bound[@]}" "$@" >"$output" 2>"$output.err" || status=$?
  t1=$EPOCHREALTIME
  popd >/dev/null
  if ((status != 0)); then
    say "$1 exited with status $status in $dir; its output ends:"
    tail -5 "$output" "$output.err"
    exit 2
  fi
  elapsed=$((${t1/./} - ${t0/./}))
  times >"$TMPFS/times.txt"
  cpu=$(($(children_cpu) - c0))
  printf '%s %s %d %d\n' "$dir" "$*" "$elapsed" "$cpu" >>"$BUILD/bench-times.log"
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# run_contender WHO DIR OUTPUT: a timed run of WHO in DIR.
run_contender() {
  local cmd
  contender "$1" "$2"
  timed "$2" "$3" "${cmd[@]}"
}

# remaining DIR: a digest of the files left in DIR.
remaining() { (cd "$1" && find . -type f | sort | md5sum | cut -d' ' -f1); }

# check_total OUTPUT EXPECTED WHO: the grand total line must show EXPECTED.
check_total() {
  local line
  line=$(tr -d '\r' <"$1" | tail -1)
  [[ $line == " $2 Messages Deleted" ]] || fail "$3 ended with '$line', expected $2 deletions"
}

# compare_outputs BASE REFERENCE WHO...: the report and the files left by each
# contender against those of REFERENCE (the floor, where it runs).
compare_outputs() {
  local base=$1 reference=$2 who
  shift 2
  for who in "$@"; do
    if ! cmp -s "$base/out/$reference.txt" "$base/out/$who.txt"; then
      fail "$who's report differs from $reference's ($base/out):"
      diff <(tr -d '\r' <"$base/out/$reference.txt") <(tr -d '\r' <"$base/out/$who.txt") | head -8 || true
    fi
    [[ ${left[$who]} == "${left[$reference]}" ]] || fail "$who left other files than $reference"
  done
}

declare -A times left ratios calls_per instructions_per per_line scale_ratio

# What interleave records of the files a run leaves, and does after each run
# (the JAM section sets its own).
digest=remaining
after_run() { :; }

# interleave LABEL BASE DATASET ROUNDS WHO...: ROUNDS rounds, each running every
# contender once on a fresh copy, starting with a different one each round. A
# contender with a function run_WHO (the program on another VORNAFEL.CFG) is
# run by it, with the run's directory and output file.
interleave() {
  local label=$1 base=$2 data=$3 rounds=$4 round i who
  shift 4
  local contenders=("$@") count=$#
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < count; i++)); do
      who=${contenders[(round + i) % count]}
      fresh "$data" "$base"
      if declare -F "run_$who" >/dev/null; then
        "run_$who" "$base/run" "$base/out/$who.txt"
      else
        run_contender "$who" "$base/run" "$base/out/$who.txt"
      fi
      times[$label.$who]+=" $elapsed"
      times[$label.$who.cpu]+=" $cpu"
      left[$who]=$($digest "$base/run")
      check_total "$base/out/$who.txt" "$(listed "$data")" "$who"
      after_run "$who" "$base"
    done
    compare_outputs "$base" "${contenders[@]}"
  done
}

# The times are words of one string.
# shellcheck disable=SC2086
med() { median ${times[$1]}; }

# spread A B: the lowest and highest of A's time over B's within a round,
# "low-high": how far the ratio of the medians may move from run to run.
spread() {
  awk -v a="${times[$1]}" -v b="${times[$2]}" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) { r = x[i] / y[i]; if (i == 1 || r < lo) lo = r; if (i == 1 || r > hi) hi = r }
    printf "%.2f-%.2f", lo, hi }'
}

# base_rounds KIND DATASET HOLDS: the timed rounds of the program against the
# floor of a message base of KIND (jam or squish; the contender KIND-floor)
# on a fresh copy of DATASET, on the work disk and on the tmpfs, each with
# the program's longest hold of the lock from one traced run. The figures
# are kept under KIND-disk and KIND-tmpfs, the holds under HOLDS (jam_holds
# of HOLDSprogram; the floor's own under HOLDSdisk.floor and HOLDStmpfs.floor).
base_rounds() {
  local kind=$1 data=$2 holds=$3 fs base f p
  for fs in disk tmpfs; do
    base=$DISK
    [[ $fs == tmpfs ]] && base=$TMPFS
    jam_holds_key=$fs
    interleave "$kind-$fs" "$base" "$data" "$ROUNDS" "$kind-floor" program
    f=$(med "$kind-$fs.$kind-floor") p=$(med "$kind-$fs.program")
    ratios[$kind-$fs]=$(ratio "$p" "$f")
    say "$(printf '%-6s %8ss %8ss %15s' "$fs" "$(seconds "$f")" "$(seconds "$p")" "${ratios[$kind-$fs]}")"
    say "       CPU time: floor $(seconds "$(med "$kind-$fs.$kind-floor.cpu")")s, program $(seconds "$(med "$kind-$fs.program.cpu")")s"
    say "       within a round, lowest-highest: program/floor $(spread "$kind-$fs.program" "$kind-$fs.$kind-floor")"
    traced_holds program "$data" "$base"
    jam_holds[${holds}program]+=" $hold_ms"
    say "       lock: program's longest hold $hold_ms ms of $hold_count (strace, one run); floor's one hold at most $(largest "$holds$fs.floor") ms"
    rm -rf "$base/run"
  done
}

# base_scaling KIND BIG HOLDS: the figures of the rounds KIND-scale-small and
# KIND-scale-big (the program and KIND-floor), kept in scale_ratio under
# KIND.WHO, and the program's longest hold of the lock on a fresh copy of BIG
# on the tmpfs, kept under HOLDS as base_rounds keeps it.
base_scaling() {
  local kind=$1 big=$2 holds=$3 who small_t big_t
  for who in "$kind-floor" program; do
    small_t=$(med "$kind-scale-small.$who") big_t=$(med "$kind-scale-big.$who")
    scale_ratio[$kind.$who]=$(ratio "$big_t" "$small_t")
    say "$(label "$who"): N $(seconds "$small_t")s, ${SCALE}N $(seconds "$big_t")s, ratio ${scale_ratio[$kind.$who]}"
  done
  traced_holds program "$big" "$TMPFS"
  jam_holds[${holds}program]+=" $hold_ms"
  say "program at ${SCALE}N: longest hold $hold_ms ms of $hold_count (strace, one run)"
}
