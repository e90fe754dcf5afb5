# The benchmark's output, its paths as RESULTS.md names them, the tools it
# needs, the binding of its timed runs and its build.
# Sourced by bench/run.sh, which sets the settings and the run-wide state;
# not run alone.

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

fs_type() { findmnt -fno FSTYPE -T "$1" 2>/dev/null || stat -f -c %T "$1"; }
fs_source() { findmnt -fno SOURCE -T "$1" 2>/dev/null || echo '?'; }
