# cmake -DSIGNTOOL= -DCERTS= -DINPUT= -DOUTPUT= -DPUBLISHER= -P SignFileWindows.cmake
# Signs INPUT into OUTPUT (which may be INPUT) with signtool, using the certificate in the
# current user's store whose subject name is exactly PUBLISHER. CERTS is the list that
# scripts/windows/test-cert.ps1 writes: one "<sha1 thumbprint>|<subject name>" a line.
foreach(var SIGNTOOL CERTS INPUT OUTPUT PUBLISHER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "SignFileWindows.cmake: ${var} not given")
  endif()
endforeach()

file(STRINGS ${CERTS} lines)
set(thumbprint "")
foreach(line IN LISTS lines)
  string(FIND "${line}" "|" bar)
  if(bar GREATER 0)
    string(SUBSTRING "${line}" 0 ${bar} print)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${line}" ${from} -1 name)
    # Exact and case-sensitive: two of the test publishers differ only in case.
    if(name STREQUAL PUBLISHER)
      set(thumbprint ${print})
    endif()
  endif()
endforeach()
if(thumbprint STREQUAL "")
  message(FATAL_ERROR "no test certificate for \"${PUBLISHER}\" in ${CERTS}: run scripts/windows/test-cert.ps1")
endif()

if(NOT INPUT STREQUAL OUTPUT)
  get_filename_component(out_dir ${OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${out_dir})
  file(COPY_FILE ${INPUT} ${OUTPUT})
endif()
# A signature the file already carries is replaced, as with osslsigncode.
execute_process(COMMAND ${SIGNTOOL} remove /s ${OUTPUT} OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${SIGNTOOL} sign /q /fd SHA256 /s My /sha1 ${thumbprint} ${OUTPUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "signtool could not sign ${OUTPUT}: ${out}${err}")
endif()
