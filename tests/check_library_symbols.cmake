# Checks that the static library ARCHIVE and the shared library SHARED define no global symbol
# outside namespace stereo: every defined global of the archive and every symbol the shared
# library exports must be of namespace stereo (_ZN6stereo, and _ZNK6stereo for const member
# functions) or the type information, type name or virtual table of one of its exceptions (_ZTI,
# _ZTS, _ZTV). Anything else could clash with a program's own name. Run with cmake -P; NM is nm.
foreach(variable NM ARCHIVE SHARED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(faults)
foreach(library ${ARCHIVE} ${SHARED})
  if(library STREQUAL "${SHARED}")
    set(options -D --defined-only)  # what the dynamic linker sees
  else()
    set(options -g --defined-only)
  endif()
  execute_process(COMMAND ${NM} ${options} ${library} RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${options} ${library} failed (${status}):\n${errors}")
  endif()
  # Mangled names hold neither semicolons nor brackets: one list element a line.
  string(REPLACE "\n" ";" lines "${listing}")
  set(interface_seen FALSE)
  foreach(line IN LISTS lines)
    # "ADDRESS TYPE NAME"; member names ("object.o:") and empty lines are skipped.
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^_ZN6stereo5match")
      set(interface_seen TRUE)
    endif()
    if(NOT name MATCHES "^_Z(N|NK|TIN|TSN|TVN)6stereo")
      list(APPEND faults "${library}: ${line}")
    endif()
  endforeach()
  if(NOT interface_seen)
    list(APPEND faults "${library}: stereo::match is not among its symbols")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "defined global symbols outside namespace stereo:\n${faults}")
endif()
