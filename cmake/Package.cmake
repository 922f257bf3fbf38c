# The Debian package, through CPack: `cpack` in a build tree makes
# brimlark_<version>_<arch>.deb of what Install.cmake installs under /usr.
# Its Depends line is computed by dpkg-shlibdeps from the binary, plus what
# the program loads that dpkg-shlibdeps cannot see; the binary
# is stripped and its debug symbols are left out. scripts/package.sh builds
# it with Debian's hardening flags; the package is the same byte for byte
# from any folder when SOURCE_DATE_EPOCH is set, which CPack takes for every
# time stamp in it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brimlark developers")
set(CPACK_PACKAGE_CONTACT "${BRIMLARK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop client for a catalogue of downloads")
set(CPACK_PACKAGE_DESCRIPTION [[
Brimlark opens one window: a toolbar with Refresh, Update All, a live clock,
About and Settings, and under it a catalogue of three items, each with its
own Download button. In this version every action only announces itself on
the console. The window follows the desktop's light or dark preference.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything `cmake --install` installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: with a GLFW that has Wayland, libdecor
# loads the Cairo plugin that the program's decorations folder links to.
# (GLFW's package depends on the libraries it opens itself: libdecor,
# libwayland's and libxkbcommon, and EGL.)
if(BRIMLARK_WAYLAND)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libdecor-0-plugin-1-cairo)
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
