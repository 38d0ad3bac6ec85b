# Reads config/build-settings.json into CMake variables TAVRO_SETTING_<NAME>.
set(TAVRO_SETTINGS_FILE ${CMAKE_SOURCE_DIR}/config/build-settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRO_SETTINGS_FILE})
file(READ ${TAVRO_SETTINGS_FILE} _tavro_settings_json)
string(JSON _count LENGTH "${_tavro_settings_json}")
math(EXPR _last "${_count} - 1")
foreach(i RANGE ${_last})
  string(JSON _key MEMBER "${_tavro_settings_json}" ${i})
  string(JSON _type TYPE "${_tavro_settings_json}" ${_key})
  if(_type STREQUAL "STRING")
    string(JSON _value GET "${_tavro_settings_json}" ${_key})
    set(TAVRO_SETTING_${_key} "${_value}")
  endif()
endforeach()

# The same values for the native side, as a generated header.

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
