# Writes the files that carry the revision from their templates:
#   cmake -DVALUES=<release.cmake> -DREVISION_FILE=<revision.cmake> -P WithRevision.cmake
# VALUES sets BRIMLARK_VERSION, BRIMLARK_RELEASE_DATE, BRIMLARK_METAINFO_DEVELOPER
# (the metainfo's developer element) and BRIMLARK_TEMPLATES (pairs of template
# and output); REVISION_FILE sets BRIMLARK_BUILD_REVISION.
# The templates may use those and BRIMLARK_VERSION_TEXT: the version with the
# revision beside it, "0.1.0 (1a2b3c4)", or the version alone where the build
# does not know the revision. An output is rewritten only when its text changed.
cmake_minimum_required(VERSION 3.25)

include(${VALUES})
include(${REVISION_FILE})

if(BRIMLARK_BUILD_REVISION STREQUAL "0000000")
  set(BRIMLARK_VERSION_TEXT "${BRIMLARK_VERSION}")
else()
  set(BRIMLARK_VERSION_TEXT "${BRIMLARK_VERSION} (${BRIMLARK_BUILD_REVISION})")
endif()

set(pairs ${BRIMLARK_TEMPLATES})
while(pairs)
  list(POP_FRONT pairs template output)
  configure_file(${template} ${output} @ONLY)
endwhile()
