# Authenticode signing of our programs with a self-signed test certificate whose subject
# CN is the publisher name. The key and certificate are made at build time inside the
# build folder with openssl; no key is ever kept in the repository. Without osslsigncode
# and openssl nothing is signed (and the module then refuses to start the program).
find_program(BASICDRAG_OSSLSIGNCODE osslsigncode)
find_program(BASICDRAG_OPENSSL openssl)
if(BASICDRAG_OSSLSIGNCODE AND BASICDRAG_OPENSSL)
  set(BASICDRAG_SIGNING_AVAILABLE TRUE)
else()
  set(BASICDRAG_SIGNING_AVAILABLE FALSE)
  message(STATUS "osslsigncode or openssl not found: programs are left unsigned")
endif()
set(BASICDRAG_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SignFile.cmake)

# The command line that signs <in> into <out> (may be the same file) as <publisher>,
# with a key of its own in <key-dir>.
function(basicdrag_sign_command out_var in out publisher key_dir)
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
