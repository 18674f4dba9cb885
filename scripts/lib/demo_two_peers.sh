# Two peers on one PC: a tablet host and a phone host run the module at once beside the
# suite's mirror window. The emulated tablet drags three files onto the PC, the user drops
# them on the mirror window, and the suite moves them to the emulated phone; then the same
# files go from the phone to the tablet. Prints the checksums on both devices.
# Sourced by scripts/demo; uses its BUILD_DIR, bin, run, winpath, log and step_result, and
# the demo's hub.

demo_two_peers() {
  local data="$BUILD_DIR/demo-two-peers" ok=1
  local elog="$BUILD_DIR/demo-two-peers-emulator.log"
  log "--- two peers: tablet -> mirror window -> phone, then phone -> mirror window -> tablet"
  rm -rf "$data"
  mkdir -p "$data/tablet" "$data/phone"
  head -c 5000 /dev/urandom > "$data/tablet/memo.txt"
  head -c 900000 /dev/urandom > "$data/tablet/IMG 0412.jpg"
  head -c 2200000 /dev/urandom > "$data/tablet/Präsentation.pdf"
  # The emulator first: the phone host quits at start when nobody answers its heartbeat.
  run "$bin/peer-emulator.exe" --pad --timeout-ms 40000 --scenario mirror-drop --and-back \
    --send-dir "$(winpath "$data/tablet")" --receive-dir "$(winpath "$data/phone")" > "$elog" 2>&1 &
  local emu=$! i
  for i in $(seq 1 100); do grep -q "emulator: connected" "$elog" 2>/dev/null && break; sleep 0.1; done
  run "$bin/host.exe" 112 1 > "$BUILD_DIR/demo-two-peers-host-tablet.log" 2>&1 &
  local tablet=$!
  # One host after the other: a phone host whose pipe connection is not up yet when it sends
  # its start heartbeat quits at once, which two Wine starts at a time make likely.
  for i in $(seq 1 200); do grep -q "started" "$BUILD_DIR/demo-two-peers-host-tablet.log" 2>/dev/null && break; sleep 0.1; done
  run "$bin/host.exe" 231 0 > "$BUILD_DIR/demo-two-peers-host-phone.log" 2>&1 &
  local phone=$!
  wait $emu || ok=0
  tr -d '\r' < "$elog" | sed 's/^/  /'
  # The emulator ends both hosts (process exit); each says so before its process goes.
  local hlogs=("$BUILD_DIR/demo-two-peers-host-tablet.log" "$BUILD_DIR/demo-two-peers-host-phone.log") h
  for i in $(seq 1 300); do
    grep -q "host: exit" "${hlogs[0]}" 2>/dev/null && grep -q "host: exit" "${hlogs[1]}" 2>/dev/null && break
    sleep 0.1
  done
  for h in "${hlogs[@]}"; do
    grep -q "host: exit" "$h" 2>/dev/null || { log "a host did not exit: $(basename "$h")"; ok=0; }
  done
  for h in $tablet $phone; do
    for i in $(seq 1 100); do kill -0 $h 2>/dev/null || break; sleep 0.1; done
    kill $h 2>/dev/null || true
    wait $h 2>/dev/null || true
  done
  log "checksums on the tablet (sent) and on the phone (received):"
  checksums "$data/tablet" "tablet"
  checksums "$data/phone" "phone "
  log "and back: the phone's files received on the tablet:"
  checksums "$data/phone/back" "tablet"
  local f
  for f in "$data/tablet"/*; do
    cmp -s "$f" "$data/phone/$(basename "$f")" || { log "differs or missing on the phone: $(basename "$f")"; ok=0; }
    cmp -s "$f" "$data/phone/back/$(basename "$f")" || { log "differs or missing back on the tablet: $(basename "$f")"; ok=0; }
  done
  step_result "two peers through the mirror window" $ok
}
