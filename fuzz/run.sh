#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for FUZZ_SECONDS each (default 60),
# FUZZ_PARALLEL at a time (default 4, one process each). Seeds and
# dictionaries are generated first; the corpora grow under
# <build>/fuzz/corpus/<target>/, and a crash, hang (2 s), leak, out-of-memory
# (2 GB) or sanitizer report leaves its input in fuzz/crashes/<target>/.
# Prints per target the executions per second and the edges reached.
#   fuzz/run.sh <build folder> [target...]
set -uo pipefail
build=${1:?usage: fuzz/run.sh <build folder> [target...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-4}
bin=$build/fuzz
work=$bin/work

python3 "$root/fuzz/make_corpus.py" "$root" "$bin" >/dev/null || exit 1
"$bin/fuzz-seeds" "$bin/corpus" "$bin"/corpus/usda/* || exit 1
"$bin/fuzz-dictionaries" mjcf >"$bin/mjcf.dict" && "$bin/fuzz-dictionaries" urdf >"$bin/urdf.dict" || exit 1
cp "$bin/kvx_json_world.dict" "$bin/kvx_msgpack.dict" 2>/dev/null
cp "$bin/mesh_gltf.dict" "$bin/mesh_glb.dict" 2>/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$bin"/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

run_one() {
  local t=$1
  local crashes=$root/fuzz/crashes/$t
  mkdir -p "$bin/corpus/$t" "$crashes" "$work"
  local dict=()
  [ -s "$bin/$t.dict" ] && dict=(-dict="$bin/$t.dict")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin/fuzz_$t" "$bin/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=2 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$work/$t.log" 2>&1
  local rc=$?
  local execs cov
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -n 1 | grep -o '[0-9]*')
  printf '%-16s exit %-3s exec/s %-8s edges %s\n' "$t" "$rc" "${execs:-?}" "${cov:-?}"
  [ $rc -eq 0 ] || echo "  see $work/$t.log and $crashes/"
  return $rc
}

failed=0
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || failed=1; done
  run_one "$t" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
exit $failed
