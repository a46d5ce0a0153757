# The desktops suite (tests/e2e/desktops, TypeScript) drives the real program on GNOME Shell, sway
# and X11; this is the one native piece it needs.
add_executable(kestrun-x11-close "${CMAKE_CURRENT_LIST_DIR}/x11_close.cpp")
target_link_libraries(kestrun-x11-close PRIVATE PkgConfig::E2E_X11)
