#!/bin/bash
# Benchmark of vornafel against the system-call floor (floor.c, plain and with
# the program's careful calls, -d) and a sysop's Python script (purge.py), on
# the work disk and on a tmpfs; and of its JAM purge against the JAM floor
# (jam_floor.c), and of its Squish purge against the Squish floor
# (squish_floor.c). It writes every figure and every target, met, missed or not
# measured, into bench/RESULTS.md and ends with a one-line summary.
#
#   bench/run.sh            the full run (about half an hour; up to 10 GB of disk
#                           and 5 GB of tmpfs for the million-message areas)
#   QUICK=1 bench/run.sh    small areas, a fast check that everything works
#                           (its timing figures mean little; RESULTS.md says so)
#   JAM_ONLY=1 bench/run.sh the JAM part alone (about a minute once its bases are
#                           made); RESULTS.md says so and holds its targets only
#   SQUISH_ONLY=1 bench/run.sh the Squish part alone, likewise
#
# Settings come from the environment (defaults in brackets):
#   N [100000]          messages in the timed runs, in areas of AREA_SIZE [25000]
#   K [10]              every K-th message is from a listed sender
#   CASE [upper]        letter case of the message file names (upper or lower)
#   ROUNDS [7]          interleaved rounds of every timed comparison
#   NAMES_ROUNDS [9]    rounds of the name-list comparison (a small difference)
#   NAMES [10000]       NAME entries of the long name list
#   SCALE [10]          the scaling line compares N with SCALE*N messages,
#   SCALE_ROUNDS [3]    in this many interleaved rounds
#   MEM_N [1000000]     messages of the peak-memory run
#   STRACE_N [25000]    messages of the system-call counts (one area, at most 25000)
#   CALLGRIND_N [25000] messages of the instruction counts (one area, at most 25000;
#                       the count per message is taken against CALLGRIND_N/10)
#   OTHER_UID [65534]   owner given to the messages for the not-owner counts (as root)
#   JAM_N [100000]      messages of the JAM base of the timed runs (every K-th listed;
#                       the scaling line compares it with SCALE*JAM_N)
#   SQUISH_N [100000]   messages of the Squish base of the timed runs, likewise
#   PYTHON [/usr/bin/python3, else python3 on PATH] the Python that runs purge.py
#   RESULTS [bench/RESULTS.md] the results file written
#   BUILD [build/bench] build directory (Release) for vornafel and the floor
#   VORNAFEL            a vornafel binary to use instead of building one
#   DISK [$BUILD/work]  work-disk directory; TMPFS [/dev/shm/...] tmpfs directory
#   BENCH_CPU [the highest-numbered CPU this script may run on] the CPU every
#                       timed run is bound to (taskset), the same for every
#                       contender, so that no run is moved between CPUs; "none"
#                       leaves the runs unbound
# The generated areas and JAM bases are kept under $DISK/pristine for the next run; every
# timed run's wall and CPU time (microseconds) is logged to $BUILD/bench-times.log.
# Needs strace, tmux, valgrind and time (Debian packages of those names).
# The longest hold of a JAM base's lock is read from strace's time stamps of
# the program's lock and release calls, in untimed runs traced for fcntl only.
# Exit status 1 when a contender's report or deletions differ from the floor's
# (RESULTS.md is written all the same, marked not valid); 2 when a tool is
# missing, the build fails or a contender's run fails.
set -euo pipefail
export LC_ALL=C

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")

if [[ ${QUICK:-0} == 1 ]]; then
  : "${N:=2000}" "${AREA_SIZE:=500}" "${MEM_N:=20000}" "${STRACE_N:=5000}" "${NAMES:=2000}"
  : "${CALLGRIND_N:=5000}" "${JAM_N:=10000}" "${SQUISH_N:=10000}"
fi
N=${N:-100000}
AREA_SIZE=${AREA_SIZE:-25000}
K=${K:-10}
CASE=${CASE:-upper}
ROUNDS=${ROUNDS:-7}
NAMES_ROUNDS=${NAMES_ROUNDS:-9}
NAMES=${NAMES:-10000}
SCALE=${SCALE:-10}
SCALE_ROUNDS=${SCALE_ROUNDS:-3}
MEM_N=${MEM_N:-1000000}
STRACE_N=${STRACE_N:-25000}
CALLGRIND_N=${CALLGRIND_N:-25000}
OTHER_UID=${OTHER_UID:-65534}
JAM_N=${JAM_N:-100000}
SQUISH_N=${SQUISH_N:-100000}
RESULTS=${RESULTS:-$bench/RESULTS.md}
# The Debian python3 package's interpreter, which a plain install of the
# build's packages brings, rather than whatever python3 a user's PATH finds.
if [[ -z ${PYTHON:-} ]]; then
  PYTHON=python3
  [[ -x /usr/bin/python3 ]] && PYTHON=/usr/bin/python3
fi
BUILD=${BUILD:-$root/build/bench}
DISK=${DISK:-$BUILD/work}
TMPFS=${TMPFS:-/dev/shm/vornafel-bench.$$}
VORNAFEL=${VORNAFEL:-}
if [[ -z ${BENCH_CPU:-} ]]; then
  BENCH_CPU=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    tail -1 | sed 's/.*-//')
fi
((STRACE_N <= 25000)) || STRACE_N=25000  # one area
((CALLGRIND_N <= 25000)) || CALLGRIND_N=25000
((CALLGRIND_N >= 20)) || CALLGRIND_N=20

failures=0
tmux_socket=vornafel-bench.$$
mkdir -p "$BUILD"
figures=$BUILD/figures.txt
: >"$figures"
cleanup() {
  rm -rf "$TMPFS" "$DISK/run" "$DISK/out"
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
}
trap cleanup EXIT

# Everything said is also kept for RESULTS.md.
say() { printf '%s\n' "$*" | tee -a "$figures"; }

# A path as RESULTS.md names it: inside the checkout relative to it, else by
# where it is without this machine's own part (the tmpfs's pid, a home).
shown_path() {
  case $1 in
    "$root"/*) printf '%s' "${1#"$root"/}" ;;
    /dev/shm/*) printf '/dev/shm/%s' "$(basename "$1" | sed 's/\.[0-9]*$/.PID/')" ;;
    *) printf '(%s, outside the checkout)' "$(basename "$1")" ;;
  esac
}
fail() { say "MISMATCH: $*"; failures=$((failures + 1)); }

# ---- building ---------------------------------------------------------------

need_tools() {
  local tool missing=()
  for tool in strace tmux valgrind /usr/bin/time cmake cc; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  command -v "$PYTHON" >/dev/null || missing+=("$PYTHON")
  if ((${#missing[@]})); then
    printf 'missing: %s (Debian: apt-get install strace tmux valgrind time cmake gcc python3)\n' \
      "${missing[*]}" >&2
    exit 2
  fi
}

# bind_timed_runs: the command prefix of every timed run, into bound.
bind_timed_runs() {
  bound=()
  [[ $BENCH_CPU == none ]] && return
  command -v taskset >/dev/null || { echo "missing: taskset (Debian: util-linux), or set BENCH_CPU=none" >&2; exit 2; }
  taskset -c "$BENCH_CPU" true 2>/dev/null || { echo "cannot bind a run to CPU $BENCH_CPU (BENCH_CPU)" >&2; exit 2; }
  bound=(taskset -c "$BENCH_CPU")
}

# The binding of the timed runs, as the figures tell it.
binding() { [[ $BENCH_CPU == none ]] && echo "not bound to a CPU" || echo "bound to CPU $BENCH_CPU (taskset)"; }

build() {
  cc -O2 -std=c11 -Wall -Wextra -Werror -o "$BUILD/floor" "$bench/floor.c"
  cc -O2 -std=c11 -Wall -Wextra -Werror -o "$BUILD/jam_floor" "$bench/jam_floor.c"
  cc -O2 -std=c11 -Wall -Wextra -Werror -o "$BUILD/squish_floor" "$bench/squish_floor.c"
  if [[ -n $VORNAFEL ]]; then
    binary_note="given by VORNAFEL, not built by this run"
    return
  fi
  { cmake -S "$root" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVORNAFEL_TESTS=OFF &&
    cmake --build "$BUILD" --target vornafel -j4; } >"$BUILD/cmake.log" 2>&1 ||
    { tail -20 "$BUILD/cmake.log"; exit 2; }
  VORNAFEL=$BUILD/src/vornafel
  binary_note="built from this tree (Release)"
}

# The commit measured. The results file is this script's own output, so a
# change to it alone does not make the tree count as changed.
commit_measured() {
  local described changed
  described=$(cd "$root" && git describe --always --dirty 2>/dev/null) || { echo unknown; return; }
  if [[ $described == *-dirty ]]; then
    changed=$(cd "$root" && { git status --porcelain --untracked-files=no | grep -v ' bench/RESULTS\.md$' || true; })
    [[ -n $changed ]] || described=${described%-dirty}
  fi
  echo "$described"
}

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

# ---- system calls and instructions -----------------------------------------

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

# ---- JAM bases --------------------------------------------------------------

# jam_digest DIR: a digest of the contents of the base's four files in DIR.
jam_digest() { (cd "$1/jam" && md5sum bench.jhr bench.jdx bench.jdt bench.jlr | md5sum | cut -d' ' -f1); }

declare -A jam_holds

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

# ---- targets and the results file ------------------------------------------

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

fs_type() { findmnt -fno FSTYPE -T "$1" 2>/dev/null || stat -f -c %T "$1"; }
fs_source() { findmnt -fno SOURCE -T "$1" 2>/dev/null || echo '?'; }

# ---- the benchmark ----------------------------------------------------------

quick=${QUICK:-0}
jam_only=${JAM_ONLY:-0}
squish_only=${SQUISH_ONLY:-0}
started=$(date -u '+%Y-%m-%d %H:%M UTC')
started_at=$SECONDS
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(commit_measured)
need_tools
bind_timed_runs
build
mkdir -p "$DISK" "$TMPFS"
: >"$BUILD/bench-times.log"
[[ $quick == 1 ]] && say "QUICK run: small areas; the call and instruction counts hold, the times mean little"
say "vornafel benchmark: $(shown_path "$VORNAFEL") ($commit), $started"
say "host: $(nproc) CPUs, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), Linux $(uname -r), load $load_before"
say "work disk: $(shown_path "$DISK") ($(fs_type "$DISK")); tmpfs: $(shown_path "$TMPFS") ($(fs_type "$TMPFS")); Python: $PYTHON"
say "timed runs: $(binding)"

disk_fs=$(fs_type "$DISK")

# ---- the stored-message areas --------------------------------------------------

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

# ---- the JAM base -------------------------------------------------------------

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
  local fs base f p
  for fs in disk tmpfs; do
    base=$DISK
    [[ $fs == tmpfs ]] && base=$TMPFS
    jam_holds_key=$fs
    interleave "jam-$fs" "$base" "$jam_data" "$ROUNDS" "${jam_contenders[@]}"
    f=$(med "jam-$fs.jam-floor") p=$(med "jam-$fs.program")
    ratios[jam-$fs]=$(ratio "$p" "$f")
    say "$(printf '%-6s %8ss %8ss %15s' "$fs" "$(seconds "$f")" "$(seconds "$p")" "${ratios[jam-$fs]}")"
    say "       CPU time: floor $(seconds "$(med "jam-$fs.jam-floor.cpu")")s, program $(seconds "$(med "jam-$fs.program.cpu")")s"
    say "       within a round, lowest-highest: program/floor $(spread "jam-$fs.program" "jam-$fs.jam-floor")"
    traced_holds program "$jam_data" "$base"
    jam_holds[program]+=" $hold_ms"
    say "       lock: program's longest hold $hold_ms ms of $hold_count (strace, one run); floor's one hold at most $(largest "$fs.floor") ms"
    rm -rf "$base/run"
  done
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

  local big_jam=$((JAM_N * SCALE)) round shift_by rotated small_t big_t count=${#jam_contenders[@]}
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
  for who in "${jam_contenders[@]}"; do
    small_t=$(med "jam-scale-small.$who") big_t=$(med "jam-scale-big.$who")
    scale_ratio[jam.$who]=$(ratio "$big_t" "$small_t")
    say "$(label "$who"): N $(seconds "$small_t")s, ${SCALE}N $(seconds "$big_t")s, ratio ${scale_ratio[jam.$who]}"
  done
  traced_holds program "$jam_big_data" "$TMPFS"
  jam_holds[program]+=" $hold_ms"
  say "program at ${SCALE}N: longest hold $hold_ms ms of $hold_count (strace, one run)"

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

# ---- the Squish base ----------------------------------------------------------

squish_part() {
  local data small big=$((SQUISH_N * SCALE)) fs base f p who small_t big_t round shift_by rotated
  data=$(squish_dataset "$SQUISH_N" "$K")
  local contenders=(squish-floor program) count=2
  digest=squish_digest
  after_run() { squish_after_run "$@"; }
  say ""
  say "== Squish: one base of $SQUISH_N messages, every ${K}th from a listed sender ($(listed "$data") deleted);"
  say "   median of $ROUNDS interleaved rounds, standard output to a file, a fresh copy per run"
  say "$(printf '%-6s %9s %9s %15s' "" floor program program/floor)"
  for fs in disk tmpfs; do
    base=$DISK
    [[ $fs == tmpfs ]] && base=$TMPFS
    jam_holds_key=$fs
    interleave "squish-$fs" "$base" "$data" "$ROUNDS" "${contenders[@]}"
    f=$(med "squish-$fs.squish-floor") p=$(med "squish-$fs.program")
    ratios[squish-$fs]=$(ratio "$p" "$f")
    say "$(printf '%-6s %8ss %8ss %15s' "$fs" "$(seconds "$f")" "$(seconds "$p")" "${ratios[squish-$fs]}")"
    say "       CPU time: floor $(seconds "$(med "squish-$fs.squish-floor.cpu")")s, program $(seconds "$(med "squish-$fs.program.cpu")")s"
    say "       within a round, lowest-highest: program/floor $(spread "squish-$fs.program" "squish-$fs.squish-floor")"
    traced_holds program "$data" "$base"
    jam_holds[squish.program]+=" $hold_ms"
    say "       lock: program's longest hold $hold_ms ms of $hold_count (strace, one run); floor's one hold at most $(largest "squish.$fs.floor") ms"
    rm -rf "$base/run"
  done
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
  for who in "${contenders[@]}"; do
    small_t=$(med "squish-scale-small.$who") big_t=$(med "squish-scale-big.$who")
    scale_ratio[squish.$who]=$(ratio "$big_t" "$small_t")
    say "$(label "$who"): N $(seconds "$small_t")s, ${SCALE}N $(seconds "$big_t")s, ratio ${scale_ratio[squish.$who]}"
  done
  traced_holds program "$big" "$TMPFS"
  jam_holds[squish.program]+=" $hold_ms"
  say "program at ${SCALE}N: longest hold $hold_ms ms of $hold_count (strace, one run)"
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

if ((jam_only || squish_only)); then
  say ""
  say "(a single part: the stored-message areas not measured)"
else
  stored_message_part
fi
((squish_only)) || jam_part
((jam_only)) || squish_part
if ((! jam_only && ! squish_only)); then
  stored_message_targets
fi
((squish_only)) || jam_targets
((jam_only)) || squish_targets

summary="$targets_met of ${#target_rows[@]} targets met"
((targets_unmeasured == 0)) || summary+=", $targets_unmeasured not measured"
[[ $quick == 1 ]] && summary+=" (QUICK run)"
((jam_only)) && summary+=" (JAM only)"
((squish_only)) && summary+=" (Squish only)"
((failures == 0)) || summary+="; NOT VALID: $failures mismatches"
summary+="; see ${RESULTS#"$root"/}"
say ""
say "== targets"
for row in "${target_rows[@]}"; do
  IFS='|' read -r what figure limit verdict <<<"$row"
  say "$what: $figure (at most $limit) $verdict"
done
((failures == 0)) && say "all reports and deletions agreed with the floor's"
write_results
write_readme_summary
echo "$summary"
((failures == 0)) || exit 1
