# cmake -DOSSLSIGNCODE= -DOPENSSL= -DINPUT= -DOUTPUT= -DPUBLISHER= -DKEY_DIR= -P SignFile.cmake
# Signs INPUT into OUTPUT (which may be INPUT) with a self-signed code-signing certificate whose
# CN is PUBLISHER, made in KEY_DIR on first use. A signature INPUT already carries is replaced.
foreach(var OSSLSIGNCODE OPENSSL INPUT OUTPUT PUBLISHER KEY_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "SignFile.cmake: ${var} not given")
  endif()
endforeach()

file(MAKE_DIRECTORY ${KEY_DIR})
set(key ${KEY_DIR}/key.pem)
set(cert ${KEY_DIR}/cert.pem)
set(name_file ${KEY_DIR}/publisher.txt)
set(have_pair FALSE)
if(EXISTS ${key} AND EXISTS ${cert} AND EXISTS ${name_file})
  file(READ ${name_file} made_for)
  if(made_for STREQUAL PUBLISHER)
    set(have_pair TRUE)
  endif()
endif()
if(NOT have_pair)
  execute_process(
    COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650
      -keyout ${key}.tmp -out ${cert}.tmp -subj "/CN=${PUBLISHER}"
      -addext "extendedKeyUsage=codeSigning"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl could not make the test certificate: ${err}")
  endif()
  file(RENAME ${key}.tmp ${key})
  file(RENAME ${cert}.tmp ${cert})
  file(WRITE ${name_file} "${PUBLISHER}")
endif()

get_filename_component(out_name ${OUTPUT} NAME)
set(plain ${KEY_DIR}/${out_name}.plain)
set(signed ${KEY_DIR}/${out_name}.signed)
file(REMOVE ${plain} ${signed})
# A file that carries no signature yet makes remove-signature fail; it is used as it is.
execute_process(COMMAND ${OSSLSIGNCODE} remove-signature -in ${INPUT} -out ${plain}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS ${plain})
  file(COPY_FILE ${INPUT} ${plain})
endif()
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -certs ${cert} -key ${key} -n ${PUBLISHER} -h sha256
    -in ${plain} -out ${signed}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE ${plain})
if(NOT rc EQUAL 0)
  file(REMOVE ${signed})
  message(FATAL_ERROR "osslsigncode could not sign ${INPUT}: ${out}${err}")
endif()
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(RENAME ${signed} ${OUTPUT})
