# cmake -DROOT=<tree> -P CheckLayers.cmake
#
# Checks that the code folders form layers: a file may include headers of
# its own folder and of folders below it in VN_LAYERS, never of a folder
# above it, nor of the tests, fuzzers, benchmarks or tools. Prints every
# include that points upward and fails when there is one.
#
# The order is the one ARCHITECTURE.md describes and the folder libraries
# link in.
cmake_minimum_required(VERSION 3.24)
set(VN_LAYERS
    platform
    records
    config
    settings
    devmode
    graphics/ttf
    graphics/res
    graphics/pcl
    graphics/device
    graphics/raster
    graphics/vector
    graphics/text
    graphics/ddi
    job
    iface
    samples
    host)
# Folders outside the layers that no layer may include.
set(VN_OUTSIDE tests fuzz bench tools)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

# The layer of a path relative to ROOT (platform headers are included as
# "vnplat/..."), or -1 when it is in no layer; the longest name wins, so
# graphics/pcl is not mistaken for a folder named graphics.
function(vn_layer_of path out)
  if(path MATCHES "^vnplat/")
    set(path "platform/include/${path}")
  endif()
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(layer ${VN_LAYERS})
    string(LENGTH "${layer}" length)
    string(FIND "${path}" "${layer}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${index})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(violations 0)
set(index 0)
foreach(layer ${VN_LAYERS})
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source ${sources})
    vn_layer_of("${source}" own)
    if(NOT own EQUAL index)
      continue()  # a deeper layer inside this folder checks it
    endif()
    get_filename_component(dir "${source}" DIRECTORY)
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${ROOT}/${dir}/${included})
        set(target "${dir}/${included}")  # beside the file
      else()
        set(target "${included}")
      endif()
      cmake_path(NORMAL_PATH target)
      string(REGEX MATCH "^[^/]+" top "${target}")
      vn_layer_of("${target}" theirs)
      if(top IN_LIST VN_OUTSIDE OR theirs GREATER index)
        message("${source} includes ${included}, which is above its layer ${layer}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up the layers")
endif()
message("The includes run down the layers")
