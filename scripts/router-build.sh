# Sourced by scripts/run and scripts/chaos: the build directory of the
# router's programs (FABRIC_RUN_BUILD_DIR, default build/run), built with the
# router's programs and the given extra targets unless FABRIC_RUN_NO_BUILD=1.
# Sets B to its absolute path; a failure goes to the caller's fail.
router_build() {
  local build=${FABRIC_RUN_BUILD_DIR:-build/run}
  if [ "${FABRIC_RUN_NO_BUILD:-0}" = 1 ]; then
    [ -d "$build" ] || fail "no build directory $build (FABRIC_RUN_NO_BUILD=1 runs what is built there)"
    B=$(cd "$build" && pwd)
    echo "running what $B holds, without building"
    return
  fi
  # Someone else's build directory: say so rather than run its old programs.
  if ! mkdir -p "$build" 2>/dev/null || [ ! -w "$build" ] || [ ! -x "$build" ]; then
    fail "cannot write the build directory $build as $(id -un); set FABRIC_RUN_BUILD_DIR to a directory you can write"
  fi
  B=$(cd "$build" && pwd)
  echo "building the router's programs in $B ..."
  local log=$B/run-build.log
  # A build directory made before (a test tree given by FABRIC_RUN_BUILD_DIR) keeps its own settings.
  local settings=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DFABRIC_SANITIZE=OFF -DFABRIC_TESTS=OFF -DFABRIC_BENCHMARKS=OFF)
  [ ! -f "$B/CMakeCache.txt" ] || settings=()
  if ! { cmake -S . -B "$B" "${settings[@]}" &&
         cmake --build "$B" -j "${FABRIC_JOBS:-$(nproc)}" --target fabric_run fgid_service fsdb_service \
           fsdbagg_service brisel_dsd fgid_client fgid_resync_client fgid_test_driver ktrail_show fabric_ctl fabric_hw \
           fabric_pm kolvane vardisd vardis_cli wardo_cli simrouter_half_router simrouter_full_router "$@"; } \
         >"$log" 2>&1; then
    cat "$log" >&2
    fail "the build failed (its log: $log)"
  fi
  rm -f "$log"
}
