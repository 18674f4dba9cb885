# The progress window and the module's result dialogs, with a PNG screenshot of each.
# Sourced by scripts/demo after its own steps; uses its BUILD_DIR, bin, run, winpath, log,
# step_result, hub and _bd_pids, and starts a hub of its own when the demo's is not up.
#
# 1. A real 24 MB file drag from the PC to the emulated tablet: the module itself checks
#    and starts DragFileProgress.exe and feeds it; the window is caught at 100 %, just
#    before it closes (loopback is too fast to catch it earlier).
# 2. progress-demo.exe plays the module instances on the IPC channel: it starts
#    DragFileProgress.exe and feeds it a 48 MB transfer at a visible pace (with a drag that
#    ends during it), a tablet and a phone transfer at once in their two windows, cancels
#    one, shows the failure and no-space states, then opens each of the module's result
#    dialogs.
# 3. The same program and a result dialog in Simplified Chinese: the user's language
#    setting (HKCU\Software\BasicDrag, UILanguage) is set for this step only.

_demo_progress_hub() {
  if [ -n "${hub:-}" ] && kill -0 "$hub" 2>/dev/null; then return 0; fi
  local hublog="$BUILD_DIR/demo-progress-hub.log"
  run "$bin/ipc-hub.exe" --quit-event "Local\\BasicDragProgressDemoHubQuit$$" > "$hublog" 2>&1 &
  hub=$!
  _bd_pids+=($hub)
  local i
  for i in $(seq 1 100); do grep -q "ready" "$hublog" 2>/dev/null && break; sleep 0.1; done
  log "hub: $(grep -m 1 ready "$hublog" || true)"
}

_demo_progress_real() { # shots-folder
  local shots=$1 ok=1 data="$BUILD_DIR/demo-progress-data"
  log "--- tablet: a 24 MB file drag; the module starts the progress window"
  rm -rf "$data"
  mkdir -p "$data/pc" "$data/peer"
  head -c $((24 * 1024 * 1024)) /dev/urandom > "$data/pc/video.bin"
  local elog="$BUILD_DIR/demo-progress-emulator.log" hlog="$BUILD_DIR/demo-progress-host.log"
  local slog="$BUILD_DIR/demo-progress-snap.log"
  run "$bin/snap.exe" FileDragDlgProgress DragProgressPad "$(winpath "$shots")\\real-transfer-progress.png" \
    --wait-ms 40000 > "$slog" 2>&1 &
  local snapper=$!
  run "$bin/peer-emulator.exe" --pad --timeout-ms 40000 --scenario files --expect-files 1 --process-exit \
    --receive-dir "$(winpath "$data/peer")" > "$elog" 2>&1 &
  local emu=$!
  local i
  for i in $(seq 1 100); do grep -q "emulator: connected" "$elog" 2>/dev/null && break; sleep 0.1; done
  run "$bin/host.exe" 112 1 > "$hlog" 2>&1 &
  local host=$!
  run "$bin/drag-source.exe" --timeout-ms 45000 --files "$(winpath "$data/pc/video.bin")" | sed 's/^/  /' || ok=0
  wait $emu || ok=0
  for i in $(seq 1 100); do kill -0 $host 2>/dev/null || break; sleep 0.1; done
  if kill -0 $host 2>/dev/null; then kill $host 2>/dev/null || true; ok=0; fi
  wait $host 2>/dev/null || ok=0
  if wait $snapper; then
    log "the module started DragFileProgress.exe; its window at the end of the transfer:"
  else
    log "no progress window appeared (is DragFileProgress.exe signed? see $slog)"; ok=0
  fi
  sed 's/^/  /' "$slog"
  if cmp -s "$data/pc/video.bin" "$data/peer/video.bin"; then
    log "the 24 MB file arrived intact at the peer"
  else
    log "the file differs or is missing at the peer"; ok=0
  fi
  rm -rf "$data"
  local plog
  plog=$(find "$WINEPREFIX/drive_c/users" -name DragFileProgress.log 2>/dev/null | head -n 1 || true)
  [ -n "$plog" ] && tail -n 4 "$plog" | tr -d '\r' | sed 's/^/  /'
  step_result "tablet 24 MB drag shows the progress window" $ok
}

_demo_progress_chinese() { # shots-folder
  local shots=$1 ok=1 dlog="$BUILD_DIR/demo-progress-zh-CN.log" key='HKCU\Software\BasicDrag'
  log "--- the progress window and a result dialog in Simplified Chinese"
  wine reg add "$key" /v UILanguage /d zh-CN /f >/dev/null 2>&1 || ok=0
  run "$bin/progress-demo.exe" --out "$(winpath "$shots")" --localized zh-CN > "$dlog" 2>&1 || ok=0
  wine reg delete "$key" /v UILanguage /f >/dev/null 2>&1 || true
  sed 's/^/  /' "$dlog"
  step_result "progress window and a result dialog in Simplified Chinese" $ok
}

demo_progress() {
  log "--- progress window and result dialogs"
  local targets=(DragFileProgress progress-demo snap ipc-hub host peer-emulator drag-source)
  local sign=()
  # The module starts only a signed progress program; the signing target exists when the
  # build can sign. It is built on its own, after the program: built as one more goal of the
  # same parallel make, it can sign the program while another goal links it anew unsigned.
  # (The list is read whole first: under pipefail, grep -q closing the pipe early would make
  # the build tool's SIGPIPE fail the test.)
  local known
  known=$(cmake --build "$BUILD_DIR" --target help 2>/dev/null || true)
  if grep -q DragFileProgress_signature <<<"$known"; then
    sign=(DragFileProgress_signature)
  fi
  if ! { cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}" &&
         { [ ${#sign[@]} -eq 0 ] || cmake --build "$BUILD_DIR" --target "${sign[@]}"; }; } \
       > "$BUILD_DIR/demo-progress-build.log" 2>&1; then
    log "could not build the progress demo: see $BUILD_DIR/demo-progress-build.log"
    step_result "progress window and result dialogs" 0
    return 0
  fi
  _demo_progress_hub
  local shots="$BUILD_DIR/screenshots"
  rm -rf "$shots"
  mkdir -p "$shots"

  _demo_progress_real "$shots"

  log "--- the progress window driven step by step, and the result dialogs"
  local ok=1 dlog="$BUILD_DIR/demo-progress.log"
  run "$bin/progress-demo.exe" --out "$(winpath "$shots")" > "$dlog" 2>&1 || ok=0
  sed 's/^/  /' "$dlog"
  step_result "progress window states and result dialogs" $ok

  _demo_progress_chinese "$shots"

  local f found=0
  for f in "$shots"/*.png; do
    [ -f "$f" ] || continue
    found=$((found + 1))
    log "screenshot: $f"
  done
  [ $found -gt 0 ] || log "no screenshot was saved"
}
