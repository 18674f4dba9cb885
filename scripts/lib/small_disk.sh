# A really small disk for the full-disk test: a size-limited tmpfs mounted inside the build
# folder and mapped to a drive letter of the Wine prefix. Needs root and a machine that
# allows a mount; otherwise it says so and the test skips with the same reason.
# Call after bd_start_env (it needs WINEPREFIX); it is unmapped and unmounted on exit.

BD_SMALL_DISK_LETTER=${BD_SMALL_DISK_LETTER:-s}
BD_SMALL_DISK_SIZE=${BD_SMALL_DISK_SIZE:-16m}

bd_small_disk_down() {
  local dir=$BUILD_DIR/small-disk
  rm -f "$WINEPREFIX/dosdevices/$BD_SMALL_DISK_LETTER:"
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true; fi
}

bd_small_disk_up() {
  local dir=$BUILD_DIR/small-disk link=$WINEPREFIX/dosdevices/$BD_SMALL_DISK_LETTER:
  if [ "$(id -u)" != 0 ]; then
    log "small disk: not root, the full-disk test will skip"
    return 0
  fi
  mkdir -p "$dir"
  if ! mountpoint -q "$dir" && ! mount -t tmpfs -o "size=$BD_SMALL_DISK_SIZE,mode=0777" tmpfs "$dir" 2>/dev/null; then
    log "small disk: this machine does not allow a mount, the full-disk test will skip"
    return 0
  fi
  if [ -e "$link" ] && [ "$(readlink "$link")" != "$dir" ]; then
    log "small disk: drive $BD_SMALL_DISK_LETTER: is taken in the prefix, the full-disk test will skip"
    umount "$dir" 2>/dev/null || true
    return 0
  fi
  ln -sfn "$dir" "$link"
  trap 'bd_stop_env; bd_small_disk_down' EXIT
  export BASICDRAG_SMALL_DISK="${BD_SMALL_DISK_LETTER^^}:\\"
  log "small disk: $BD_SMALL_DISK_SIZE tmpfs as $BASICDRAG_SMALL_DISK"
}
