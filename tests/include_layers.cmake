# Fails when a source file includes a header of a layer above its own.
# The layers, each allowed to use those below it:
#   game/ -> door/input/ -> door/output/ -> door/session/ -> platform/
# and platform/linux/ implements platform/. Nothing but main.cpp, tools,
# tests and benchmarks may include platform/linux/ headers.
# Run as: cmake -DROOT=<source dir> -P include_layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "give -DROOT=<source dir>")
endif()

# folder: the include prefixes its files may use besides their own folder
set(allowed_platform "platform/[^/]+$")
set(allowed_platform_linux "platform/")
set(allowed_door_session "platform/[^/]+$")
set(allowed_door_output "platform/[^/]+$|door/session/")
set(allowed_door_input "platform/[^/]+$|door/session/|door/output/")
set(allowed_game "platform/[^/]+$|door/")

set(faults "")
set(checked 0)
foreach(folder platform platform/linux door/session door/output door/input game)
  string(REPLACE "/" "_" key "${folder}")
  file(GLOB sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(header MATCHES "^${folder}/[^/]+$")
        continue()
      endif()
      if(NOT header MATCHES "^(${allowed_${key}})")
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        list(APPEND faults "${name} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${ROOT}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that climb a layer:\n  ${text}")
endif()
message(STATUS "${checked} files: no include climbs a layer")
