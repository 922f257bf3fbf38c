# Client code for Wayland protocols that libwayland does not carry, made with
# wayland-scanner from the protocols' descriptions (where GLFW has Wayland).
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(BRIMLARK_WAYLAND_SCANNER wayland-scanner wayland_scanner)

# brimlark_wayland_protocol(<xml> <sources-variable>): generates the client
# header <name>-client-protocol.h and the code <name>-protocol.c of the
# protocol that <xml> describes into the current binary folder, and appends
# both to <sources-variable>.
function(brimlark_wayland_protocol xml sources)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${name}-client-protocol.h)
  set(code ${CMAKE_CURRENT_BINARY_DIR}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${BRIMLARK_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${BRIMLARK_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    VERBATIM)
  set(${sources} ${${sources}} ${header} ${code} PARENT_SCOPE)
endfunction()
