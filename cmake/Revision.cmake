# buildRevision: seven lowercase hex characters, fixed when the build is configured.
# Taken from git where the source is a checkout; a fixed fallback elsewhere;
# -DBRIMLARK_REVISION=<7 hex> overrides both.
set(BRIMLARK_REVISION "" CACHE STRING "Revision shown in the window title (7 lowercase hex characters)")
set(_brimlark_fallback_revision "0000000")

if(BRIMLARK_REVISION)
  set(_rev "${BRIMLARK_REVISION}")
else()
  find_package(Git QUIET)
  set(_rev "")
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE _git_result)
    if(NOT _git_result EQUAL 0)
      set(_rev "")
    endif()
  endif()
  if(_rev)
    string(SUBSTRING "${_rev}" 0 7 _rev)
  else()
    set(_rev "${_brimlark_fallback_revision}")
  endif()
endif()
string(TOLOWER "${_rev}" _rev)
if(NOT _rev MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "BRIMLARK_REVISION must be seven hex characters, got '${_rev}'")
endif()
set(BRIMLARK_BUILD_REVISION "${_rev}")
message(STATUS "Brimlark revision: ${BRIMLARK_BUILD_REVISION}")
