# The revision step, run on every build:
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT_DIR=<dir> [-DOVERRIDE=<7 hex>] [-DGIT=<git>]
#         -P RevisionStep.cmake
# Writes <OUTPUT_DIR>/revision.h (#define BRIMLARK_REVISION "<rev>") and
# <OUTPUT_DIR>/revision.cmake (set(BRIMLARK_BUILD_REVISION <rev>)), each only
# when its text changed, so that a build without a new commit rebuilds nothing.
# The revision: OVERRIDE when given, else git's short HEAD of SOURCE_DIR, else
# the fallback 0000000 (no git, not a checkout, no commit yet).
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR OUTPUT_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RevisionStep.cmake: ${required} is not set")
  endif()
endforeach()

set(rev "")
if(OVERRIDE)
  set(rev "${OVERRIDE}")
elseif(GIT)
  execute_process(
    COMMAND "${GIT}" rev-parse --short=7 HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE gitResult)
  if(NOT gitResult EQUAL 0)
    set(rev "")
  endif()
  # git prints more than seven characters when seven would be ambiguous.
  if(rev)
    string(SUBSTRING "${rev}" 0 7 rev)
  endif()
endif()
if(NOT rev)
  set(rev "0000000")
endif()
string(TOLOWER "${rev}" rev)
if(NOT rev MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "The revision must be seven hex characters, got '${rev}'")
endif()

# Writes `text` to `path` through a scratch file, replacing `path` only when
# the text differs, so its time stamp moves only with the revision.
function(write_if_changed path text)
  file(WRITE "${path}.tmp" "${text}")
  file(COPY_FILE "${path}.tmp" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.tmp")
endfunction()

write_if_changed("${OUTPUT_DIR}/revision.h"
  "// Written by the build: the source revision of this build.\n#define BRIMLARK_REVISION \"${rev}\"\n")
write_if_changed("${OUTPUT_DIR}/revision.cmake" "set(BRIMLARK_BUILD_REVISION ${rev})\n")
