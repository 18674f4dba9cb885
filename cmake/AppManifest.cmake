# The application manifest of our programs: per-monitor-v2 DPI awareness (true/pm before
# Windows 10 1607), asInvoker, and the supported OS ids Windows 7 to 11. Without it Windows
# stretches the windows' bitmaps on a scaled monitor and hands the program logical pixels.
# - MinGW: a resource script with the manifest as resource 1 of type 24 (RT_MANIFEST); this
#   toolchain links no default manifest, so there is no duplicate.
# - Visual C++: the manifest is a source, which CMake hands to the manifest tool to merge into
#   the one the linker writes (/MANIFESTINPUT), embedded; the linker's own UAC entry is off, so
#   ours is the only one.
# Every build checks the program afterwards (CheckManifest.cmake) and fails without it.
enable_language(RC)

set(BASICDRAG_MANIFEST_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/app.manifest.in)
set(BASICDRAG_MANIFEST_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckManifest.cmake)

function(basicdrag_app_manifest target)
  set(BASICDRAG_MANIFEST_NAME ${target})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest.d)
  configure_file(${BASICDRAG_MANIFEST_TEMPLATE} ${_dir}/${target}.manifest @ONLY)
  if(MSVC)
    target_sources(${target} PRIVATE ${_dir}/${target}.manifest)
    target_link_options(${target} PRIVATE /MANIFEST:EMBED /MANIFESTUAC:NO)
  else()
    file(CONFIGURE OUTPUT ${_dir}/${target}.manifest.rc CONTENT "1 24 \"${_dir}/${target}.manifest\"\n")
    set_source_files_properties(${_dir}/${target}.manifest.rc PROPERTIES OBJECT_DEPENDS ${_dir}/${target}.manifest)
    target_sources(${target} PRIVATE ${_dir}/${target}.manifest.rc)
  endif()

  if(MSVC)
    get_filename_component(_linker_dir "${CMAKE_LINKER}" DIRECTORY)
    find_program(BASICDRAG_MANIFEST_DUMPER dumpbin HINTS ${_linker_dir})
  else()
    find_program(BASICDRAG_MANIFEST_DUMPER NAMES x86_64-w64-mingw32-objdump llvm-objdump objdump)
  endif()
  if(NOT BASICDRAG_MANIFEST_DUMPER)
    message(WARNING "no objdump or dumpbin found: the manifest of ${target} is not checked")
    return()
  endif()
  set(_stamp ${CMAKE_BINARY_DIR}/${target}.manifest.checked)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DDUMPER=${BASICDRAG_MANIFEST_DUMPER} -DPROGRAM=$<TARGET_FILE:${target}>
      -P ${BASICDRAG_MANIFEST_CHECK}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${target} ${BASICDRAG_MANIFEST_CHECK}
    VERBATIM)
  add_custom_target(${target}_manifest ALL DEPENDS ${_stamp})
endfunction()
