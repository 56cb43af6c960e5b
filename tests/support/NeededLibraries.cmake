# Checks whether a program needs a shared library, from its dynamic section
# (readelf -d), as the dynamic linker sees it.
#
#   cmake -DREADELF=readelf -DPROGRAM=path -DLIBRARY=libqorcom.so -DNEEDED=OFF -P NeededLibraries.cmake
#
# NEEDED=ON: the program must need LIBRARY (any version); OFF: it must not.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE section ERROR_VARIABLE error
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed (${result}): ${error}")
endif()
# A program without any NEEDED entry was not read as a dynamic program.
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" entries "${section}")
if(NOT entries)
  message(FATAL_ERROR "${PROGRAM} has no NEEDED entries:\n${section}")
endif()
string(REPLACE ";" "\n" entries "${entries}")
string(FIND "${section}" "[${LIBRARY}" at)
if(NEEDED AND at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} does not need ${LIBRARY}; it needs:\n${entries}")
elseif(NOT NEEDED AND NOT at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} must not need ${LIBRARY}; it needs:\n${entries}")
endif()
