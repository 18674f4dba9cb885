# Authenticode signing of our programs with a self-signed test certificate whose subject
# CN is the publisher name. No key is ever kept in the repository.
# - Cross-built (MinGW, run under Wine): the key and certificate are made at build time
#   inside the build folder with openssl and applied with osslsigncode; Wine trusts any
#   self-signed signature.
# - Built on Windows: signtool signs with certificates in the current user's store, which
#   scripts/windows/test-cert.ps1 makes once, trusts for the current user (Windows trusts
#   no self-signed root by itself) and lists in BASICDRAG_SIGNING_CERTS.
# Without the tools nothing is signed (and the module then refuses to start the program).
set(BASICDRAG_SIGNING_AVAILABLE FALSE)
if(CMAKE_HOST_WIN32)
  set(BASICDRAG_SIGNING_CERTS "${CMAKE_BINARY_DIR}/signing-certs.txt" CACHE FILEPATH
    "Test certificates for signtool, as scripts/windows/test-cert.ps1 writes them")
  set(_basicdrag_pf86 "ProgramFiles(x86)")
  file(TO_CMAKE_PATH "$ENV{${_basicdrag_pf86}}" _basicdrag_pf86_dir)
  file(GLOB _basicdrag_kit_signtools "${_basicdrag_pf86_dir}/Windows Kits/10/bin/*/x64/signtool.exe")
  list(SORT _basicdrag_kit_signtools COMPARE NATURAL ORDER DESCENDING)
  set(_basicdrag_kit_dirs)
  foreach(_tool IN LISTS _basicdrag_kit_signtools)
    get_filename_component(_dir "${_tool}" DIRECTORY)
    list(APPEND _basicdrag_kit_dirs "${_dir}")
  endforeach()
  find_program(BASICDRAG_SIGNTOOL signtool HINTS ${_basicdrag_kit_dirs})
  if(BASICDRAG_SIGNTOOL AND EXISTS "${BASICDRAG_SIGNING_CERTS}")
    set(BASICDRAG_SIGNING_AVAILABLE TRUE)
  else()
    message(STATUS "signtool or ${BASICDRAG_SIGNING_CERTS} not found: programs are left unsigned "
      "(run scripts/windows/test-cert.ps1 -Out ${CMAKE_BINARY_DIR})")
  endif()
else()
  find_program(BASICDRAG_OSSLSIGNCODE osslsigncode)
  find_program(BASICDRAG_OPENSSL openssl)
  if(BASICDRAG_OSSLSIGNCODE AND BASICDRAG_OPENSSL)
    set(BASICDRAG_SIGNING_AVAILABLE TRUE)
  else()
    message(STATUS "osslsigncode or openssl not found: programs are left unsigned")
  endif()
endif()
set(BASICDRAG_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SignFile.cmake)
set(BASICDRAG_SIGN_SCRIPT_WINDOWS ${CMAKE_CURRENT_LIST_DIR}/SignFileWindows.cmake)

# The command line that signs <in> into <out> (may be the same file) as <publisher>,
# with a key of its own in <key-dir>.
function(basicdrag_sign_command out_var in out publisher key_dir)
  if(CMAKE_HOST_WIN32)
    set(${out_var}
      ${CMAKE_COMMAND}
        -DSIGNTOOL=${BASICDRAG_SIGNTOOL} -DCERTS=${BASICDRAG_SIGNING_CERTS}
        -DINPUT=${in} -DOUTPUT=${out} -DPUBLISHER=${publisher}
        -P ${BASICDRAG_SIGN_SCRIPT_WINDOWS}
      PARENT_SCOPE)
    return()
  endif()
  set(${out_var}
    ${CMAKE_COMMAND}
      -DOSSLSIGNCODE=${BASICDRAG_OSSLSIGNCODE} -DOPENSSL=${BASICDRAG_OPENSSL}
      -DINPUT=${in} -DOUTPUT=${out} -DPUBLISHER=${publisher} -DKEY_DIR=${key_dir}
      -P ${BASICDRAG_SIGN_SCRIPT}
    PARENT_SCOPE)
endfunction()

# basicdrag_sign_executable(<target> <publisher-name>): signs the target's output in place
# after every link. From the target's own folder this is a POST_BUILD step; from another
# folder (CMake allows POST_BUILD only where the target was made) a target
# <target>_signature, built by default, signs it after each new link.
function(basicdrag_sign_executable target publisher)
  if(NOT BASICDRAG_SIGNING_AVAILABLE OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(already ${target} BASICDRAG_SIGNED)
  if(already)
    return()
  endif()
  set_target_properties(${target} PROPERTIES BASICDRAG_SIGNED TRUE)
  set(key_dir ${CMAKE_BINARY_DIR}/signing/${target})
  basicdrag_sign_command(sign "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>" "${publisher}" ${key_dir})
  get_target_property(made_in ${target} SOURCE_DIR)
  if(made_in STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${sign} VERBATIM)
  else()
    set(stamp ${key_dir}/signed.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${sign}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${target} $<TARGET_FILE:${target}> ${BASICDRAG_SIGN_SCRIPT}
      COMMENT "Signing ${target} as ${publisher}"
      VERBATIM)
    add_custom_target(${target}_signature ALL DEPENDS ${stamp})
  endif()
endfunction()

# basicdrag_signed_copy(<output-file> <source-target> <publisher-name> <key-dir>): a custom
# command making a signed copy of a target's output (for tests of the publisher check).
function(basicdrag_signed_copy output source_target publisher key_dir)
  basicdrag_sign_command(sign "$<TARGET_FILE:${source_target}>" "${output}" "${publisher}" ${key_dir})
  add_custom_command(OUTPUT ${output}
    COMMAND ${sign}
    DEPENDS ${source_target} $<TARGET_FILE:${source_target}> ${BASICDRAG_SIGN_SCRIPT}
    COMMENT "Signing a copy of ${source_target} as ${publisher}"
    VERBATIM)
endfunction()
