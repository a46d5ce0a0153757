# Whole-chain window suite: the real shell under Xvfb, inside the sandbox (tests/e2e/sandbox).
add_executable(desktop_window_tests
  "${CMAKE_CURRENT_LIST_DIR}/window_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/gallery_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/helper_faults_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/harness.cpp")
target_link_libraries(desktop_window_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
add_dependencies(desktop_window_tests kestrun-desktop kestrun-fake-sni-watcher)
# Where the gallery build and the screenshots live.
target_compile_definitions(desktop_window_tests PRIVATE KESTRUN_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
set_target_properties(desktop_window_tests PROPERTIES
  CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/e2e/sandbox/sandbox;run;--")
gtest_discover_tests(desktop_window_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS "window" TIMEOUT 180
  ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KESTRUN_SOURCE_DIR=${CMAKE_SOURCE_DIR};KESTRUN_BUILD_DIR=${CMAKE_BINARY_DIR}")

kestrun_add_test(desktop_helper_e2e_tests SANDBOX
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/helper_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/harness.cpp"
  LIBS kestrun_desktop_core
  LABELS window)
target_include_directories(desktop_helper_e2e_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
add_dependencies(desktop_helper_e2e_tests kestrun-helper kestrun-engine-double kestrun-fake-pkexec)
pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(desktop_window_tests PRIVATE PkgConfig::E2E_X11)
target_link_libraries(desktop_helper_e2e_tests PRIVATE PkgConfig::E2E_X11)

kestrun_add_test(desktop_world_tests WORLD
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ping_test.cpp"
  LIBS kestrun_desktop_core
  LABELS window)

# The same chain with the real engine and the sandbox's world.
add_executable(desktop_engine_tests
  "${CMAKE_CURRENT_LIST_DIR}/engine_chain_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/harness.cpp")
target_link_libraries(desktop_engine_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest
  GTest::gtest_main PkgConfig::E2E_X11)
add_dependencies(desktop_engine_tests kestrun-desktop kestrun-helper kestrun-fake-pkexec
  kestrun-fake-sni-watcher)
target_compile_definitions(desktop_engine_tests PRIVATE KESTRUN_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
set_target_properties(desktop_engine_tests PROPERTIES
  CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/e2e/sandbox/sandbox;run;--world;--")
gtest_discover_tests(desktop_engine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS "window" TIMEOUT 180
  ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
