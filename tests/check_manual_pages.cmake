# Formats every manual page in MAN_DIR with groff's man macros and all warnings on; any
# warning fails. Prints "groff not found" (and passes) where groff is not installed.
find_program(GROFF groff)
if(NOT GROFF)
  message("groff not found: manual pages not checked")
  return()
endif()
file(GLOB pages ${MAN_DIR}/*.1)
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${MAN_DIR}")
endif()
foreach(page ${pages})
  execute_process(COMMAND ${GROFF} -man -z -ww ${page}
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}: groff status ${status}\n${warnings}")
  endif()
endforeach()
