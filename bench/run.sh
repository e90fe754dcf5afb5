#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Benchmark of vornafel against the system-call floor (floor.c, plain and with
# the program's careful calls, -d) and a sysop's Python script (purge.py), on
# the work disk and on a tmpfs; and of its JAM purge against the JAM floor
# (jam_floor.c), and of its Squish purge against the Squish floor
# (squish_floor.c). It writes every figure and every target, met, missed or not
# measured, into bench/RESULTS.md and ends with a one-line summary. This file
# holds the settings and the order of the run; its parts are the files of
# functions in bench/lib/, which it sources.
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

# The parts of the benchmark, each a file of functions.
# shellcheck source=lib/common.sh
. "$bench/lib/common.sh"
# shellcheck source=lib/runs.sh
. "$bench/lib/runs.sh"
# shellcheck source=lib/counts.sh
. "$bench/lib/counts.sh"
# shellcheck source=lib/results.sh
. "$bench/lib/results.sh"
# shellcheck source=lib/stored.sh
. "$bench/lib/stored.sh"
# shellcheck source=lib/jam.sh
. "$bench/lib/jam.sh"
# shellcheck source=lib/squish.sh
. "$bench/lib/squish.sh"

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
