# Shared by the suite scripts (sourced, not run).

# Builds what the sanitized suite runs into build-asan (AddressSanitizer and
# UndefinedBehaviorSanitizer, without optimisation).
build_sanitized() {
  "$root/scripts/build" --target native-tests "$root/build-asan" -DVEXLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVEXLO_BENCH=OFF
}

# scripts/test builds some folders in the background while the suites before
# the ones that need them run (VEXLO_BACKGROUND names the folder of that
# build's logs, VEXLO_BACKGROUND_PID its process). Waits for build `$1` there
# to end; when it failed, shows its log and fails. Run alone, a suite builds
# for itself and this does nothing.
background_build() {
  local name="$1" logs="${VEXLO_BACKGROUND:-}"
  [ -n "$logs" ] || return 0
  while [ ! -f "$logs/$name.status" ] && kill -0 "${VEXLO_BACKGROUND_PID:-0}" 2>/dev/null; do
    sleep 1
  done
  if [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ]; then
    return 0
  fi
  echo "=== the background build ($name) failed; its log:"
  cat "$logs/$name.log" 2>/dev/null
  echo "=== end of the background build's log"
  return 1
}

# Runs ctest in build folder $1 and prints "suite-result: P F". The tests
# run with VEXLO_SLOW_PEERS (4 unless set): the app and the tests wait that
# many times longer for a slow peer (src/platform/slow_peers.h), as CI may
# run them on two loaded cores, where an MCP server's handshake or another
# process's hold of a chat bucket outlasts the app's own limits in tests that
# are not about them.
run_ctest() {
  local dir="$1" log
  export VEXLO_SLOW_PEERS="${VEXLO_SLOW_PEERS:-4}"
  log="$(mktemp)"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log"
  local line total failed
  line="$(grep -a -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  # Skipped tests are counted by ctest among the passed ones; leave them out.
  local skipped
  skipped="$(grep -a -c -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")"
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "suite-result: 0 1"
    return 1
  fi
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
  echo "suite-result: $((total - failed - skipped)) $failed"
  [ "$failed" = 0 ]
}

# The app's own requests to the built-in service address (the automatic
# update check) go to a closed loopback port: tests talk to loopback only.
keep_to_loopback() {
  export https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
  export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
}
