# What `cmake --install` puts where, the GNUInstallDirs way: the program, its
# launcher entry, its icon (in the hicolor theme, scalable and symbolic), its
# AppStream metainfo, its manual page, the copyright file (the licence texts)
# and changelog in the documentation folder, and, where GLFW has Wayland, the
# program's libdecor plugin folder.
#
# The launcher entry (its StartupWMClass is the window's class, which carries
# the revision), the metainfo and the manual page are written at build time
# from the templates in packaging/, after the revision step, and again only
# when the revision or a template changed.
#
# The release (version, date, maintainer) is read from the top entry of
# packaging/changelog, whose version must be the project's.

include(${CMAKE_CURRENT_LIST_DIR}/Layout.cmake)

# Folders made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(_packaging_build ${PROJECT_BINARY_DIR}/packaging)

# Reads the top entry of the Debian changelog into BRIMLARK_RELEASE_DATE
# (YYYY-MM-DD) and BRIMLARK_MAINTAINER, and checks that its version is the
# project's.
function(brimlark_read_release changelog)
  file(STRINGS ${changelog} lines)
  list(GET lines 0 head)
  if(NOT head MATCHES "^brimlark \\(([^)]+)\\) ")
    message(FATAL_ERROR "${changelog}: the first line is not a changelog entry: ${head}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}: the top entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
  endif()
  foreach(line IN LISTS lines)
    if(line MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(maintainer "${CMAKE_MATCH_1}")
      set(day "${CMAKE_MATCH_2}")
      set(year "${CMAKE_MATCH_4}")
      set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
      list(FIND months "${CMAKE_MATCH_3}" month)
      break()
    endif()
  endforeach()
  if(NOT maintainer OR month EQUAL -1)
    message(FATAL_ERROR "${changelog}: the top entry has no trailer line with a date")
  endif()
  math(EXPR month "${month} + 1")
  string(LENGTH "${day}" dayLength)
  if(dayLength EQUAL 1)
    set(day "0${day}")
  endif()
  if(month LESS 10)
    set(month "0${month}")
  endif()
  set(BRIMLARK_RELEASE_DATE "${year}-${month}-${day}" PARENT_SCOPE)
  set(BRIMLARK_MAINTAINER "${maintainer}" PARENT_SCOPE)
endfunction()

brimlark_read_release(${_packaging_source}/changelog)

# The metainfo names its developer in the form that the AppStream of the
# release it is built on reads, and that its validator passes: AppStream 1.0
# (Debian 13) has the <developer> element and deprecates <developer_name>;
# AppStream before 1.0 (Debian 12's 0.16) knows <developer_name> alone and
# takes <developer> for an unknown tag. No single form satisfies both, and a
# package is built on the release it is for. Without appstreamcli: 1.0's.
set(_developer_name "The Brimlark developers")
find_program(BRIMLARK_APPSTREAMCLI appstreamcli)
set(_appstream_version "")
if(BRIMLARK_APPSTREAMCLI)
  execute_process(COMMAND ${BRIMLARK_APPSTREAMCLI} --version
    OUTPUT_VARIABLE _appstream_said ERROR_QUIET)
  if(_appstream_said MATCHES "AppStream version: ([0-9][0-9.]*)")
    set(_appstream_version ${CMAKE_MATCH_1})
  endif()
endif()
if(_appstream_version AND _appstream_version VERSION_LESS 1.0)
  set(BRIMLARK_METAINFO_DEVELOPER "<developer_name>${_developer_name}</developer_name>")
else()
  set(BRIMLARK_METAINFO_DEVELOPER
    "<developer id=\"org.brimlark\">\n    <name>${_developer_name}</name>\n  </developer>")
endif()

# The templates and what the build makes of them.
set(_desktop_entry ${_packaging_build}/${BRIMLARK_APP_ID}.desktop)
set(_metainfo ${_packaging_build}/${BRIMLARK_APP_ID}.metainfo.xml)
set(_man_page ${_packaging_build}/brimlark.1)
set(_templates
  ${_packaging_source}/${BRIMLARK_APP_ID}.desktop.in ${_desktop_entry}
  ${_packaging_source}/${BRIMLARK_APP_ID}.metainfo.xml.in ${_metainfo}
  ${_packaging_source}/brimlark.1.in ${_man_page})

# The values the templates take that are known now; the revision comes later.
set(_release_values ${_packaging_build}/release.cmake)
file(CONFIGURE OUTPUT ${_release_values} @ONLY CONTENT [[
set(BRIMLARK_VERSION "@PROJECT_VERSION@")
set(BRIMLARK_RELEASE_DATE "@BRIMLARK_RELEASE_DATE@")
set(BRIMLARK_METAINFO_DEVELOPER [=[@BRIMLARK_METAINFO_DEVELOPER@]=])
set(BRIMLARK_TEMPLATES "@_templates@")
]])

set(_template_inputs ${_templates})
list(FILTER _template_inputs INCLUDE REGEX "\\.in$")
add_custom_command(
  OUTPUT ${_desktop_entry} ${_metainfo} ${_man_page}
  COMMAND ${CMAKE_COMMAND}
    -DVALUES=${_release_values}
    -DREVISION_FILE=${BRIMLARK_REVISION_FILE}
    -P ${CMAKE_CURRENT_LIST_DIR}/WithRevision.cmake
  DEPENDS ${_template_inputs} ${_release_values} ${BRIMLARK_REVISION_FILE}
    ${CMAKE_CURRENT_LIST_DIR}/WithRevision.cmake
  COMMENT "Writing the launcher entry, metainfo and manual page"
  VERBATIM)

# Compressed the Debian way: best compression, no name or time in the header.
find_program(BRIMLARK_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${_man_page}.gz
  COMMAND ${BRIMLARK_GZIP} -9 -n -c ${_man_page} > ${_man_page}.gz
  DEPENDS ${_man_page}
  VERBATIM)
add_custom_command(
  OUTPUT ${_packaging_build}/changelog.gz
  COMMAND ${BRIMLARK_GZIP} -9 -n -c ${_packaging_source}/changelog > ${_packaging_build}/changelog.gz
  DEPENDS ${_packaging_source}/changelog
  VERBATIM)

add_custom_target(brimlark_launcher_files ALL
  DEPENDS ${_desktop_entry} ${_metainfo} ${_man_page}.gz ${_packaging_build}/changelog.gz)
add_dependencies(brimlark_launcher_files brimlark_revision_step)

# Where the build tree keeps the launcher entry, for tests.
set(BRIMLARK_DESKTOP_ENTRY ${_desktop_entry})

install(TARGETS brimlark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the package) also drops the sections that
# only name the compiler, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:brimlark>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# libdecor's plugin folder of the program's own, with a link to the Cairo
# plugin alone: installed, and in the build tree at the same place relative
# to the program.
if(BRIMLARK_WAYLAND)
  # The program is built in client/.
  cmake_path(SET _build_plugin_link NORMALIZE
    "${PROJECT_BINARY_DIR}/client/${BRIMLARK_DECORATION_LINK}")
  cmake_path(GET _build_plugin_link PARENT_PATH _build_decorations)
  add_custom_command(
    OUTPUT ${_build_plugin_link}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_build_decorations}
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${BRIMLARK_LIBDECOR_PLUGIN} ${_build_plugin_link}
    VERBATIM)
  add_custom_target(brimlark_decorations ALL DEPENDS ${_build_plugin_link})
  add_dependencies(brimlark brimlark_decorations)
  # The installed link is relative (Debian's policy for links within /usr).
  install(DIRECTORY DESTINATION ${BRIMLARK_DECORATIONS_DIR})
  install(CODE "
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${BRIMLARK_DECORATIONS_DIR}\")
    file(RELATIVE_PATH target \"\${folder}\" \"${BRIMLARK_LIBDECOR_PLUGIN}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder}/libdecor-cairo.so\")
    file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${folder}/libdecor-cairo.so\" SYMBOLIC)")
endif()
install(FILES ${_desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon the launcher entry names (Icon=<app id>), by which launchers, docks
# and the software centre show the program; the window itself carries none.
# The symbolic one is for the places that draw icons in the text's colour.
install(FILES ${_packaging_source}/${BRIMLARK_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_packaging_source}/${BRIMLARK_APP_ID}-symbolic.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_packaging_source}/copyright ${_packaging_build}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
