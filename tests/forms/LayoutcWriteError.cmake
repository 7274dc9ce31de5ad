# layoutc writing to a device that takes no bytes (/dev/full): the error shows only when the
# output is flushed, and must still fail the compile, with the reason, leaving the device alone.
#   cmake -DLAYOUTC=... -DINPUT=... -P LayoutcWriteError.cmake
execute_process(COMMAND ${LAYOUTC} ${INPUT} /dev/full RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "layoutc exited with '${rc}' writing to /dev/full; expected 1. stderr: ${err}")
endif()
if(NOT err MATCHES "^/dev/full: cannot write: ")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
if(NOT EXISTS /dev/full OR IS_DIRECTORY /dev/full)
  message(FATAL_ERROR "/dev/full is gone")
endif()
