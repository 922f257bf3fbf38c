# What the build and the installation share: the program's id and where its
# files go. Included by the top level before its parts, and by Install.cmake.
include_guard(GLOBAL)

# The program's id: it names the launcher entry and the metainfo, and on
# Wayland the window carries it as its app_id, by which the desktop matches
# the window to its launcher entry.
set(BRIMLARK_APP_ID org.brimlark.Brimlark)
set(CMAKE_INSTALL_DOCDIR share/doc/brimlark CACHE PATH "Documentation root (DATAROOTDIR/doc/brimlark)")
include(GNUInstallDirs)
# With a GLFW that has Wayland (3.4), the shell lets libdecor draw the title
# bar with one plugin only, its Cairo one, from a folder of the program's own
# that links to it (Install.cmake).
if(glfw3_VERSION VERSION_GREATER_EQUAL 3.4)
  set(BRIMLARK_WAYLAND ON)
  set(BRIMLARK_DECORATIONS_DIR ${CMAKE_INSTALL_LIBDIR}/brimlark/decorations)
  # The link as the program finds it: relative to the program's own folder.
  file(RELATIVE_PATH BRIMLARK_DECORATION_LINK /${CMAKE_INSTALL_BINDIR}
    /${BRIMLARK_DECORATIONS_DIR}/libdecor-cairo.so)
  set(BRIMLARK_LIBDECOR_PLUGIN /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libdecor/plugins-1/libdecor-cairo.so
    CACHE FILEPATH "libdecor's Cairo plugin, which the program's decorations folder links to")
else()
  set(BRIMLARK_WAYLAND OFF)
endif()
