# Fails when the upgrader program needs the digest library: it shares nothing with the other
# two programs at run time.
execute_process(COMMAND ${READELF} -d ${BIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BIN}")
endif()
if(out MATCHES "filedigest")
  message(FATAL_ERROR "Tebrin200ZeqUpdater needs libfiledigest")
endif()
