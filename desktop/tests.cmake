# Suites of the shell. Unit suites run anywhere; the keyring suite gets a private session bus;
# the sandbox suites run inside tests/e2e/sandbox as root with the real helper.
kestrun_add_test(desktop_client_tests
  SOURCES src/helper_client/client_test.cpp src/helper_client/client.cpp src/testing/scripted_peer.cpp
  LIBS kestrun_common
  LABELS sanitize)
target_include_directories(desktop_client_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")

kestrun_add_test(desktop_unit_tests
  SOURCES
    src/pure_test.cpp
    src/app/assets_test.cpp
    src/app/icon_test.cpp
    src/app/autostart_test.cpp
    src/bridge/commands_test.cpp
    src/bridge/commands_contract_test.cpp
    src/helper_client/install_test.cpp
    src/helper_client/poller_test.cpp
    src/net/ping_test.cpp
    src/secrets/secrets_test.cpp
    src/testing/scripted_peer.cpp
  LIBS kestrun_desktop_core kestrun_desktop_page)
target_compile_definitions(desktop_unit_tests PRIVATE KESTRUN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Registered by hand: each test process gets a private session bus from dbus-run-session.
add_executable(desktop_keyring_tests src/secrets/secrets_keyring_test.cpp)
target_link_libraries(desktop_keyring_tests PRIVATE kestrun_desktop_core GTest::gtest GTest::gtest_main)
set_target_properties(desktop_keyring_tests PROPERTIES CROSSCOMPILING_EMULATOR "dbus-run-session;--")
gtest_discover_tests(desktop_keyring_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")

include("${CMAKE_SOURCE_DIR}/tests/e2e/desktop/tests.cmake")
