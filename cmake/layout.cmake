# Turns common/layout.json, the one table of the installed paths and names, into the C++ header
# kestrun/layout.h and into <build>/layout.env, the same values for the scripts (the Makefile, the
# packaging, make run). Paths made of two entries are joined here, so each entry is written once.
function(kestrun_generate_layout table out_header out_env)
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  file(READ "${table}" json)
  set(keys install_dir helper_name engine_name shipped_engine_name users_name state_dir runtime_dir
    engine_config_name engine_log_name socket unit_dir unit_name unit_wanted_by tun_name app_id
    app_dir)
  list(LENGTH keys expected)
  string(JSON count LENGTH "${json}")
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "${table}: ${count} entries where ${expected} are known (${keys})")
  endif()
  set(names "")
  foreach(key IN LISTS keys)
    string(JSON value GET "${json}" ${key})
    # The values go unquoted into C++ literals and quoted into shell words: names and paths only.
    if(NOT value MATCHES "^[A-Za-z0-9_./+-]+$")
      message(FATAL_ERROR "${table}: ${key} is '${value}'; only letters, digits and _./+- may appear")
    endif()
    string(TOUPPER "${key}" name)
    set(L_${name} "${value}")
    list(APPEND names ${name})
  endforeach()

  set(L_HELPER_PATH "${L_INSTALL_DIR}/${L_HELPER_NAME}")
  set(L_ENGINE_PATH "${L_INSTALL_DIR}/${L_ENGINE_NAME}")
  set(L_USERS_FILE "${L_INSTALL_DIR}/${L_USERS_NAME}")
  set(L_UNIT_FILE "${L_UNIT_DIR}/${L_UNIT_NAME}")
  # What `systemctl enable` links for the unit's [Install] section.
  set(L_UNIT_WANTS_LINK "${L_UNIT_DIR}/${L_UNIT_WANTED_BY}.wants/${L_UNIT_NAME}")
  set(L_UNIT_EXEC_START "${L_HELPER_PATH} service")
  list(APPEND names HELPER_PATH ENGINE_PATH USERS_FILE UNIT_FILE UNIT_WANTS_LINK UNIT_EXEC_START)

  configure_file("${CMAKE_SOURCE_DIR}/cmake/layout.h.in" "${out_header}" @ONLY)
  set(env "# Generated from common/layout.json by cmake/layout.cmake. Do not edit.\n")
  foreach(name IN LISTS names)
    string(APPEND env "KESTRUN_${name}='${L_${name}}'\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out_env}" CONTENT "${env}")
endfunction()
