# buildRevision: seven lowercase hex characters, taken on every build rather
# than when the build is configured, so an incremental build after a new
# commit shows the new revision. From git where the source is a checkout,
# 0000000 elsewhere; -DBRIMLARK_REVISION=<7 hex> overrides both.
#
# brimlark_revision_step  the step (RevisionStep.cmake); it rewrites its two
#                         files only when the revision changed, so a build
#                         with no new commit recompiles nothing
# brimlark_revision       link to it for revision.h (#define BRIMLARK_REVISION)
# BRIMLARK_REVISION_FILE  revision.cmake (set(BRIMLARK_BUILD_REVISION ...)),
#                         the input of files generated with the revision
set(BRIMLARK_REVISION "" CACHE STRING
  "Revision shown in the window title (7 hex characters; empty: git's, or 0000000)")
if(BRIMLARK_REVISION AND NOT BRIMLARK_REVISION MATCHES "^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
  message(FATAL_ERROR "BRIMLARK_REVISION must be seven hex characters, got '${BRIMLARK_REVISION}'")
endif()
find_package(Git QUIET)

set(_revision_dir ${CMAKE_BINARY_DIR}/revision)
set(BRIMLARK_REVISION_FILE ${_revision_dir}/revision.cmake)
add_custom_target(brimlark_revision_step ALL
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT_DIR=${_revision_dir}
    -DOVERRIDE=${BRIMLARK_REVISION}
    -DGIT=${GIT_EXECUTABLE}
    -P ${CMAKE_CURRENT_LIST_DIR}/RevisionStep.cmake
  BYPRODUCTS ${_revision_dir}/revision.h ${BRIMLARK_REVISION_FILE}
  COMMENT "Taking the source revision"
  VERBATIM)

add_library(brimlark_revision INTERFACE)
target_include_directories(brimlark_revision INTERFACE ${_revision_dir})
add_dependencies(brimlark_revision brimlark_revision_step)
