# vn_folder_library(NAME [DEPS lib...])
# A static library of position-independent code from the *.cpp files of the
# current folder.
function(vn_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder without code yet still gives a static library to link.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "// ${name} has no code yet.\n")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vnplatform ${ARG_DEPS})
endfunction()

# vn_deliverable(NAME EXPORTS file LIBS lib... [LINK lib...])
# One of the system's shared libraries: no "lib" prefix, hidden visibility,
# -Bsymbolic, and a version script that exports exactly the names listed in
# the exports file (one per line, '#' starts a comment). Each listed name is
# also pulled out of the static libraries, and the link fails when one is
# missing.
function(vn_deliverable name)
  cmake_parse_arguments(ARG "" "EXPORTS" "LIBS;LINK" ${ARGN})
  file(STRINGS ${ARG_EXPORTS} lines)
  set(globals "")
  set(undefs "")
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      string(APPEND globals "    ${line};\n")
      list(APPEND undefs "-Wl,--undefined=${line}")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  if(globals)
    file(WRITE ${script} "{\n  global:\n${globals}  local: *;\n};\n")
  else()
    file(WRITE ${script} "{\n  local: *;\n};\n")
  endif()
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.cpp)
  file(WRITE ${stub} "// The module of ${name}.\n")
  add_library(${name} SHARED ${stub})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LINK_DEPENDS "${script};${ARG_EXPORTS}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${ARG_LINK} vnplatform)
  target_link_options(${name} PRIVATE ${undefs} -Wl,--version-script=${script} -Wl,-Bsymbolic
                      ${VN_NO_UNDEFINED} -Wl,--no-as-needed)
endfunction()
