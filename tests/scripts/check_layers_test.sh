#!/usr/bin/env bash
# One case of the layer check over a small source tree made here.
#   check_layers_test.sh <check-layers> <case>
set -uo pipefail
check=$1
case_name=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }

# A tree that keeps to the layers: every folder includes only those below it.
put core/Rule.h '#pragma once'
put platform/Log.h '#pragma once' '#include "core/Rule.h"'
put messages/Ids.h '#pragma once' '#include "platform/Log.h"'
put shell/Window.h '#pragma once' '#include "messages/Ids.h"' '#include "shell/Other.h"'
put progress/Front.cpp '#include "messages/Ids.h"' '#include "platform/Log.h"'
put service/Service.cpp '#include "shell/Window.h"' '#include "progress/Front.h"' '#include "core/Rule.h"'
put controller/Controller.cpp '#include "service/Service.h"' '#include "shell/Window.h"' '#include "BasicDragController.h"'

expect_fail() {
  local output
  if output=$("$check" "$tree" 2>&1); then
    echo "FAIL: the check passed a tree that breaks the layers:"; echo "$output"; exit 1
  fi
  grep -qF -- "$1" <<<"$output" || { echo "FAIL: expected '$1' in:"; echo "$output"; exit 1; }
  echo "ok: $1"
}

case $case_name in
  clean)
    "$check" "$tree" || { echo "FAIL: a tree that keeps to the layers was refused"; exit 1; } ;;
  upward)
    put shell/Target.cpp '#include "platform/Log.h"' '  #  include "service/Service.h"'
    expect_fail 'shell/Target.cpp:2: shell/ must not include service/' ;;
  sideways)
    put progress/Dialog.cpp '#include "shell/Window.h"'
    expect_fail 'progress/ must not include shell/' ;;
  circle)
    put core/Bad.h '#include "platform/Log.h"'
    expect_fail 'folders include each other: ' ;;
  skipped)
    # Includes of the imported components' headers and of the system are not folders.
    put shell/Sys.cpp '#include <windows.h>' '#include "DuiLib.h"' '#include "suite/ipc/Client.h"'
    "$check" "$tree" || { echo "FAIL: includes outside the module's folders were refused"; exit 1; } ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
