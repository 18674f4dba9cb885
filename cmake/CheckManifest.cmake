# Fails when a program carries no application manifest resource with the settings we ship:
# per-monitor-v2 DPI awareness (and true/pm for older Windows), asInvoker, and the supported OS
# ids of Windows 7 to 11. Run as a script:
#   cmake -DDUMPER=<objdump|dumpbin> -DPROGRAM=<path> -P CheckManifest.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DUMPER OR NOT PROGRAM)
  message(FATAL_ERROR "CheckManifest: DUMPER and PROGRAM are required")
endif()
get_filename_component(_tool "${DUMPER}" NAME_WE)
string(TOLOWER "${_tool}" _tool)

# A resource of type 24 (RT_MANIFEST) must exist.
if(_tool MATCHES "dumpbin")
  execute_process(COMMAND "${DUMPER}" /nologo /headers "${PROGRAM}" OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  set(_typePattern "\\.rsrc")
else()
  execute_process(COMMAND "${DUMPER}" -p "${PROGRAM}" OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  # The type table's own entries sit at the shallowest indentation: "010   Entry: ID: 0x000018".
  set(_typePattern "[0-9a-f]+   Entry: ID: 0x0*18, ")
endif()
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "CheckManifest: ${DUMPER} failed on ${PROGRAM} (${_rc})")
endif()
if(NOT _out MATCHES "${_typePattern}")
  message(FATAL_ERROR "CheckManifest: ${PROGRAM} has no manifest resource")
endif()

# The manifest is stored as its XML text; cut it out of the file and check its settings. The
# markers and settings are matched without namespace prefixes or quotes, which Visual C++'s
# manifest tool may rewrite when it merges ours into its own.
file(READ "${PROGRAM}" _hex HEX)
string(HEX "urn:schemas-microsoft-com:asm.v1" _begin)
string(HEX "assembly>" _end)
string(FIND "${_hex}" "${_begin}" _from)
string(FIND "${_hex}" "${_end}" _to REVERSE)
if(_from LESS 0 OR _to LESS _from)
  message(FATAL_ERROR "CheckManifest: ${PROGRAM} holds no manifest text")
endif()
math(EXPR _length "${_to} - ${_from}")
string(SUBSTRING "${_hex}" ${_from} ${_length} _manifest)

set(_wanted
  "dpiAwareness" "PerMonitorV2"
  "true/pm"
  "asInvoker"
  "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # Windows 7
  "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # Windows 8
  "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # Windows 8.1
  "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") # Windows 10 and 11
set(_missing)
foreach(_text IN LISTS _wanted)
  string(HEX "${_text}" _needle)
  # Whole bytes only: a match at an odd hex digit would straddle two bytes.
  set(_found FALSE)
  set(_rest "${_manifest}")
  string(FIND "${_rest}" "${_needle}" _at)
  while(_at GREATER_EQUAL 0 AND NOT _found)
    math(EXPR _odd "${_at} % 2")
    if(_odd EQUAL 0)
      set(_found TRUE)
    else()
      # Look on after it; an even number of digits dropped keeps the byte boundaries.
      math(EXPR _next "${_at} + 1")
      string(SUBSTRING "${_rest}" ${_next} -1 _rest)
      string(FIND "${_rest}" "${_needle}" _at)
    endif()
  endwhile()
  if(NOT _found)
    list(APPEND _missing "${_text}")
  endif()
endforeach()
if(_missing)
  list(JOIN _missing "\n  " _shown)
  message(FATAL_ERROR "CheckManifest: the manifest of ${PROGRAM} lacks:\n  ${_shown}")
endif()
message(STATUS "CheckManifest: ${PROGRAM}: per-monitor v2, asInvoker, Windows 7 to 11")
