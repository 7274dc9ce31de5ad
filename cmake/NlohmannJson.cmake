# nlohmann-json (Debian: nlohmann-json3-dev) as the target nlohmann_json::nlohmann_json, visible
# to the whole build. It is header-only, so the cross build uses the same headers; but it must
# never put the build machine's /usr/include on the mingw-w64 include path, so it sees them
# through a folder that holds nothing else.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_path(PLUGCHECK_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT PLUGCHECK_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/deps.sh (nlohmann-json3-dev)")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/nlohmann-json/include)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PLUGCHECK_NLOHMANN_JSON_DIR}/nlohmann ${dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${dir})
else()
  find_package(nlohmann_json 3.10 REQUIRED GLOBAL)
endif()
