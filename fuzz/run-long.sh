#!/bin/sh
# Runs every fuzz target for longer than CI does.
#
#   fuzz/run-long.sh [seconds per target] [parallel jobs per target]
#
# Builds the fuzz preset first (clang). New inputs go to build/fuzz/fuzz/corpus/<target>
# and are kept between runs; the committed seeds under fuzz/corpus/ are only
# read. A crash, a broken invariant or a hang leaves its input in
# build/fuzz/fuzz/findings/, and the script exits 1.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=$root/build/fuzz/fuzz
mkdir -p "$bin/findings" "$bin/logs"
parallel=""
[ "$jobs" -gt 1 ] && parallel="-jobs=$jobs -workers=$jobs"
cd "$bin/logs"  # parallel jobs write their fuzz-<n>.log here
status=0
for target in config_fuzz number_fuzz printlist_fuzz sender_fuzz jam_base_fuzz jam_purge_fuzz; do
  mkdir -p "$bin/corpus/$target"
  echo "== $target: ${seconds}s"
  # $parallel is empty or two options: split on purpose.
  # shellcheck disable=SC2086
  "$bin/$target" -max_total_time="$seconds" $parallel \
    -timeout=10 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$bin/findings/$target-" \
    "$bin/corpus/$target" "$root/fuzz/corpus/$target" || status=1
done
exit $status
