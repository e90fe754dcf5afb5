#!/bin/bash
# Benchmark of vornafel against the system-call floor (floor.c) and a sysop's
# Python script (purge.py), on the work disk and on a tmpfs.
#
#   bench/run.sh            the full run (about half an hour; up to 10 GB of disk
#                           and 5 GB of tmpfs for the million-message areas)
#   QUICK=1 bench/run.sh    small areas, a fast check that everything works
#
# Settings come from the environment (defaults in brackets):
#   N [100000]          messages in the timed runs, in areas of AREA_SIZE [25000]
#   K [10]              every K-th message is from a listed sender
#   CASE [upper]        letter case of the message file names (upper or lower)
#   ROUNDS [5]          interleaved rounds of every timed comparison
#   NAMES_ROUNDS [9]    rounds of the name-list comparison (a small difference)
#   NAMES [10000]       NAME entries of the long name list
#   SCALE [10]          the scaling line compares N with SCALE*N messages,
#   SCALE_ROUNDS [3]    in this many interleaved rounds
#   MEM_N [1000000]     messages of the peak-memory run
#   STRACE_N [25000]    messages of the system-call counts (one area, at most 25000)
#   BUILD [build/bench] build directory (Release) for vornafel and the floor
#   VORNAFEL            a vornafel binary to use instead of building one
#   DISK [$BUILD/work]  work-disk directory; TMPFS [/dev/shm/...] tmpfs directory
# The generated areas are kept under $DISK/pristine for the next run; every
# timed run's wall and CPU time (microseconds) is logged to $BUILD/bench-times.log.
# Exit status 1 when a contender's report or deletions differ from the floor's.
set -euo pipefail
export LC_ALL=C

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")

if [[ ${QUICK:-0} == 1 ]]; then
  : "${N:=2000}" "${AREA_SIZE:=500}" "${MEM_N:=20000}" "${STRACE_N:=5000}" "${NAMES:=2000}"
fi
N=${N:-100000}
AREA_SIZE=${AREA_SIZE:-25000}
K=${K:-10}
CASE=${CASE:-upper}
ROUNDS=${ROUNDS:-5}
NAMES_ROUNDS=${NAMES_ROUNDS:-9}
NAMES=${NAMES:-10000}
SCALE=${SCALE:-10}
SCALE_ROUNDS=${SCALE_ROUNDS:-3}
MEM_N=${MEM_N:-1000000}
STRACE_N=${STRACE_N:-25000}
BUILD=${BUILD:-$root/build/bench}
DISK=${DISK:-$BUILD/work}
TMPFS=${TMPFS:-/dev/shm/vornafel-bench.$$}
VORNAFEL=${VORNAFEL:-}
((STRACE_N <= 25000)) || STRACE_N=25000  # one area

failures=0
tmux_socket=vornafel-bench.$$
cleanup() {
  rm -rf "$TMPFS" "$DISK/run" "$DISK/out"
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
}
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
fail() { say "MISMATCH: $*"; failures=$((failures + 1)); }

# ---- building ---------------------------------------------------------------

build() {
  mkdir -p "$BUILD"
  cc -O2 -std=c11 -Wall -Wextra -Werror -o "$BUILD/floor" "$bench/floor.c"
  if [[ -z $VORNAFEL ]]; then
    cmake -S "$root" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVORNAFEL_TESTS=OFF >"$BUILD/cmake.log" 2>&1
    cmake --build "$BUILD" --target vornafel -j4 >>"$BUILD/cmake.log" 2>&1 ||
      { tail -20 "$BUILD/cmake.log"; exit 2; }
    VORNAFEL=$BUILD/src/vornafel
  fi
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
    python3 "$bench/gen_area.py" "$dir" --messages "$1" --every "$2" --case "$3" \
      --area-size "$size" >"$dir.summary"
    mv "$dir.summary" "$dir.done"
  fi
  say "$dir"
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
  "$@" >"$output" 2>"$output.err" || status=$?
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
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "MISSED" }'; }

# Contenders, run inside a fresh copy of the data set.
run_program() { timed "$1" "$2" "$VORNAFEL"; }
# The floor is given the areas and the listed name on its command line.
floor_in() {
  local dir=$1 output=$2 names=() area
  shift 2
  for area in $(areas "$dir"); do names+=("$area"); done
  timed "$dir" "$output" "$BUILD/floor" "$@" -n "John Smith" "${names[@]}"
}
run_floor() { floor_in "$1" "$2"; }
# The floor with the calls the program's design adds.
run_design() { floor_in "$1" "$2" -d; }
run_python() { timed "$1" "$2" python3 "$bench/purge.py"; }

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

declare -A times left floor_ratio python_ratio per_line scale_ratio

# interleave LABEL BASE DATASET ROUNDS WHO...: ROUNDS rounds, each running every
# contender once on a fresh copy, starting with a different one each round.
interleave() {
  local label=$1 base=$2 data=$3 rounds=$4 round i who
  shift 4
  local contenders=("$@") count=$#
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < count; i++)); do
      who=${contenders[(round + i) % count]}
      fresh "$data" "$base"
      "run_$who" "$base/run" "$base/out/$who.txt"
      times[$label.$who]+=" $elapsed"
      times[$label.$who.cpu]+=" $cpu"
      left[$who]=$(remaining "$base/run")
      check_total "$base/out/$who.txt" "$(listed "$data")" "$who"
    done
    compare_outputs "$base" "${contenders[@]}"
  done
}

# The times are words of one string.
# shellcheck disable=SC2086
med() { median ${times[$1]}; }

# ---- system calls -----------------------------------------------------------

# calls TRACE [SYSCALL...]: calls in an strace -c summary (all of them, or the
# named system calls).
calls() {
  local trace=$1
  shift
  awk -v want=" $* " '$4 ~ /^[0-9]+$/ && $NF != "total" {
    if (want == "  " || index(want, " " $NF " ")) n += $4 } END { print n + 0 }' "$trace"
}

# straced DATASET TRACE: the program under strace -c -f, output to a file.
straced() {
  fresh "$1" "$TMPFS"
  (cd "$TMPFS/run" && strace -f -c -o "$2" "$VORNAFEL" >"$2.out")
}

# per_call_table BASE TRACE MESSAGES: system calls per message beyond start-up.
per_call_table() {
  awk -v messages="$3" '
    FNR == 1 { file++ }
    $4 ~ /^[0-9]+$/ && $NF != "total" { n[file, $NF] += $4; seen[$NF] = 1 }
    END { for (s in seen) { d = (n[2, s] - n[1, s]) / messages
            if (d >= 0.005) printf "%s %.2f, ", s, d } }' "$1" "$2" | sed 's/, $//'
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

# ---- the benchmark ----------------------------------------------------------

build
mkdir -p "$DISK" "$TMPFS"
: >"$BUILD/bench-times.log"
say "vornafel benchmark: $VORNAFEL ($(cd "$root" && git describe --always --dirty 2>/dev/null || echo '?'))"
say "host: $(nproc) CPUs, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
fs_type() { findmnt -fno FSTYPE -T "$1" 2>/dev/null || stat -f -c %T "$1"; }
say "work disk: $DISK ($(fs_type "$DISK")); tmpfs: $TMPFS ($(fs_type "$TMPFS"))"

main_data=$(dataset "$N" "$K" "$CASE")
area_count=$(areas "$main_data" | wc -l)
say ""
say "== N=$N messages in $area_count areas, every ${K}th from a listed sender, $CASE-case names;"
say "   median of $ROUNDS interleaved rounds, standard output to a file, a fresh copy per run"
printf '%-10s %9s %9s %9s %14s %15s\n' "" program floor python program/floor program/python
for fs in disk tmpfs; do
  base=$DISK contenders=(floor program python)
  [[ $fs == tmpfs ]] && base=$TMPFS contenders+=(design)
  interleave "$fs" "$base" "$main_data" "$ROUNDS" "${contenders[@]}"
  p=$(med "$fs.program") f=$(med "$fs.floor") y=$(med "$fs.python")
  printf '%-10s %8ss %8ss %8ss %14s %15s\n' "$fs" "$(seconds "$p")" "$(seconds "$f")" \
    "$(seconds "$y")" "$(ratio "$p" "$f")" "$(ratio "$p" "$y")"
  say "$(printf '%-10s' "") CPU time: program $(seconds "$(med "$fs.program.cpu")")s, floor $(seconds "$(med "$fs.floor.cpu")")s, python $(seconds "$(med "$fs.python.cpu")")s"
  floor_ratio[$fs]=$(ratio "$p" "$f")
  python_ratio[$fs]=$(ratio "$p" "$y")
  rm -rf "$base/run"
done
d=$(med tmpfs.design)
say "tmpfs, the floor with the design's calls (floor -d: open for writing, lock test,"
say "  identity check before the unlink): $(seconds "$d")s; program/that $(ratio "$(med tmpfs.program)" "$d")"

say ""
say "== name list: 1 NAME entry against $NAMES (the listed sender last), tmpfs, $NAMES_ROUNDS rounds"
python3 "$bench/gen_area.py" "$DISK" --messages "$N" --area-size "$AREA_SIZE" \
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

other_case=lower
[[ $CASE == lower ]] && other_case=upper
say ""
say "== $other_case-case file names, tmpfs, $ROUNDS rounds"
case_data=$(dataset "$N" "$K" "$other_case")
interleave case "$TMPFS" "$case_data" "$ROUNDS" floor program
p=$(med case.program) f=$(med case.floor)
say "program $(seconds "$p")s, floor $(seconds "$f")s, program/floor $(ratio "$p" "$f")"

say ""
say "== system calls (strace -c -f, untimed, one area of $STRACE_N, start-up excluded)"
empty=$(dataset 0 "$K" "$CASE")
straced "$empty" "$TMPFS/empty.trace"
straced "$(dataset "$STRACE_N" 0 "$CASE" "$STRACE_N")" "$TMPFS/none.trace"
straced "$(dataset "$STRACE_N" 1 "$CASE" "$STRACE_N")" "$TMPFS/all.trace"
straced "$(dataset "$STRACE_N" "$K" "$CASE" "$STRACE_N")" "$TMPFS/some.trace"
startup=$(calls "$TMPFS/empty.trace")
per_none=$(awk -v a="$(calls "$TMPFS/none.trace")" -v b="$startup" -v n="$STRACE_N" 'BEGIN { printf "%.2f", (a - b) / n }')
per_all=$(awk -v a="$(calls "$TMPFS/all.trace")" -v b="$startup" -v n="$STRACE_N" 'BEGIN { printf "%.2f", (a - b) / n }')
per_some=$(awk -v a="$(calls "$TMPFS/some.trace")" -v b="$startup" -v n="$STRACE_N" 'BEGIN { printf "%.2f", (a - b) / n }')
say "start-up and one empty area: $startup calls"
say "non-matching message: $per_none calls ($(per_call_table "$TMPFS/empty.trace" "$TMPFS/none.trace" "$STRACE_N"))"
say "matching message:     $per_all calls ($(per_call_table "$TMPFS/empty.trace" "$TMPFS/all.trace" "$STRACE_N"))"
say "every ${K}th matching:   $per_some calls per message"
# Lines and writes beyond those of the empty area: the console's start-up and
# end (the cursor query, the text area set and reset) are not printed lines.
lines_empty=$(lines_of "$TMPFS/empty.trace.out")
lines=$(lines_of "$TMPFS/some.trace.out")
console_trace "$empty" "$TMPFS/console-empty.trace"
console_trace "$(dataset "$STRACE_N" "$K" "$CASE" "$STRACE_N")" "$TMPFS/console.trace"
for mode in redirected console; do
  if [[ $mode == redirected ]]; then
    all=$(write_calls "$TMPFS/some.trace") base=$(write_calls "$TMPFS/empty.trace")
  else
    all=$(write_calls "$TMPFS/console.trace") base=$(write_calls "$TMPFS/console-empty.trace")
  fi
  per_line[$mode]=$(awk -v a="$all" -v b="$base" -v l="$lines" -v m="$lines_empty" \
    'BEGIN { printf "%.3f", (a - b) / (l - m) }')
  say "$mode: $all write calls for $lines lines; ${per_line[$mode]} per line beyond the empty area's ($base for $lines_empty)"
done
worst_per_line=$(awk -v a="${per_line[redirected]}" -v b="${per_line[console]}" 'BEGIN { print (a > b) ? a : b }')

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
      "run_$who" "$TMPFS/run" "$TMPFS/out/scale.txt"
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

say ""
say "== targets"
((failures == 0)) || say "NOT VALID: $failures runs gave a wrong report or wrong deletions (MISMATCH above)"
say "program/floor on disk  ${floor_ratio[disk]}  (at most 1.3)   $(verdict "${floor_ratio[disk]}" 1.3)"
say "program/floor on tmpfs ${floor_ratio[tmpfs]}  (at most 1.3)   $(verdict "${floor_ratio[tmpfs]}" 1.3)"
say "program/python on tmpfs ${python_ratio[tmpfs]} (at most 0.6)   $(verdict "${python_ratio[tmpfs]}" 0.6)"
say "calls per non-matching message $per_none (at most 5)   $(verdict "$per_none" 5)"
say "calls per matching message $per_all (at most 8)   $(verdict "$per_all" 8)"
say "writes per printed line: redirected ${per_line[redirected]}, console ${per_line[console]} (at most 1)   $(verdict "$worst_per_line" 1)"
say "time at ${SCALE}N / N ${scale_ratio[program]} (at most $((SCALE + 1)))   $(verdict "${scale_ratio[program]}" $((SCALE + 1)))"
say "peak memory $peak_mib MiB (at most 64)   $(verdict "$peak_mib" 64)"
say "$NAMES names / 1 name: wall $names_ratio, CPU $names_cpu_ratio (at most 1.10)   wall $(verdict "$names_ratio" 1.10), CPU $(verdict "$names_cpu_ratio" 1.10)"
if ((failures > 0)); then
  say "$failures mismatches: see MISMATCH lines above"
  exit 1
fi
say "all reports and deletions agreed with the floor's"
