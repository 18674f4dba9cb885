# Shared set-up for scripts/test, scripts/demo and the benchmarks: packages, the
# cross build, and a private Xvfb display with a warm Wine prefix inside the build folder.
# Source it, then call the functions in order. Everything started is stopped on exit.

BASICDRAG_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# BASICDRAG_COMPILER=clang builds with clang and lld against the same MinGW-w64 runtime,
# in build-clang/ unless BUILD_DIR says otherwise.
BASICDRAG_COMPILER=${BASICDRAG_COMPILER:-gcc}
case "$BASICDRAG_COMPILER" in
  gcc) BD_TOOLCHAIN=$BASICDRAG_ROOT/cmake/mingw-w64-x86_64.cmake; BUILD_DIR=${BUILD_DIR:-$BASICDRAG_ROOT/build} ;;
  clang) BD_TOOLCHAIN=$BASICDRAG_ROOT/cmake/clang-mingw-w64-x86_64.cmake; BUILD_DIR=${BUILD_DIR:-$BASICDRAG_ROOT/build-clang} ;;
  *) echo "BASICDRAG_COMPILER is gcc or clang, not $BASICDRAG_COMPILER" >&2; exit 2 ;;
esac
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$BASICDRAG_ROOT/$BUILD_DIR ;; esac

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

BD_CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

bd_ensure_packages() {
  local need=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null || need+=(wine wine64)
  command -v Xvfb >/dev/null || need+=(xvfb xauth)
  command -v cmake >/dev/null || need+=(cmake)
  # Rebuilds in fresh clones (CI, the checks before a stop) reuse earlier compiles.
  command -v ccache >/dev/null || need+=(ccache)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  # Test-certificate signing of the progress program and of the signature tests' programs.
  command -v osslsigncode >/dev/null || need+=(osslsigncode)
  command -v openssl >/dev/null || need+=(openssl)
  # Wine ships no font with Chinese glyphs; the Simplified Chinese strings need one.
  [ -f "$BD_CJK_FONT" ] || need+=(fonts-wqy-microhei)
  if [ "$BASICDRAG_COMPILER" = clang ]; then
    command -v clang++ >/dev/null || need+=(clang)
    command -v ld.lld >/dev/null || need+=(lld)
  fi
  [ ${#need[@]} -eq 0 ] && return 0
  log "installing: ${need[*]}"
  if [ "$(id -u)" != 0 ]; then echo "need root to install ${need[*]}" >&2; return 1; fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
}

bd_build() {
  local targets=("$@")
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds in fresh clones cheap; the
  # paths are taken relative to the checkout so that clones share it.
  if command -v ccache >/dev/null && [ -z "${BASICDRAG_NO_CCACHE:-}" ]; then
    export CCACHE_BASEDIR=$BASICDRAG_ROOT CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  log "configuring $BUILD_DIR"
  cmake -S "$BASICDRAG_ROOT" -B "$BUILD_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$BD_TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${BASICDRAG_CMAKE_ARGS:-} >/dev/null
  log "building ${targets[*]:-all}"
  if [ ${#targets[@]} -eq 0 ]; then
    cmake --build "$BUILD_DIR" -j"$(nproc)"
  else
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"
  fi
}

_bd_pids=()
bd_stop_env() {
  local p
  for p in "${_bd_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${WINEPREFIX:-}" ]; then WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true; fi
  for p in "${_bd_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _bd_pids=()
}

# Puts the Chinese font into the prefix and links it behind the UI fonts, as Windows links
# its own CJK fonts behind Tahoma and Segoe UI, so Chinese text shows glyphs, not boxes.
# Once per prefix.
_bd_wine_cjk_font() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts marker=$WINEPREFIX/.basicdrag-cjk-font face
  [ -f "$BD_CJK_FONT" ] || return 0
  [ -f "$marker" ] && [ -f "$fonts/$(basename "$BD_CJK_FONT")" ] && return 0
  mkdir -p "$fonts"
  cp "$BD_CJK_FONT" "$fonts/"
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d "$(basename "$BD_CJK_FONT"),WenQuanYi Micro Hei" /f \
      >/dev/null 2>&1 || return 0
  done
  touch "$marker"
}

# Starts Xvfb on a free display and a wineserver for the prefix in the build folder.
bd_start_env() {
  trap bd_stop_env EXIT
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEPREFIX=$BUILD_DIR/wineprefix
  local d=90
  while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d + 1)); done
  Xvfb ":$d" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  _bd_pids+=($!)
  export DISPLAY=":$d"
  local i
  for i in $(seq 1 50); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating Wine prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  wineserver -p
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  _bd_wine_cjk_font
  wine cmd /c exit >/dev/null 2>&1 || true
  # A small hidden window keeps Wine's desktop process alive between test processes.
  if [ -f "$BUILD_DIR/bin/wine-keepalive.exe" ]; then
    wine "$BUILD_DIR/bin/wine-keepalive.exe" >/dev/null 2>&1 &
    _bd_pids+=($!)
  fi
  log "Wine ready on display $DISPLAY"
}
