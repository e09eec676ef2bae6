# Checks that every #include "LAYER/..." under SOURCE_DIR/<layer>/ names the
# layer itself or one below it in LAYERS (lowest first): calls go downwards
# only. Includes whose first path part is not a layer (system headers, files
# of the same folder) are not layer edges and are skipped.
#   cmake -DSOURCE_DIR=src "-DLAYERS=platform;util;..." -P check_layers.cmake
# Prints every upward include and fails when there is one.
if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -DLAYERS=a;b;... -P check_layers.cmake")
endif()

set(violations 0)
set(rank 0)
foreach(layer IN LISTS LAYERS)
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT DEFINED rank_of_${layer})
    message(SEND_ERROR "${file}: folder ${layer} is not a layer")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_layer "${target}")
    if(NOT target MATCHES "/" OR NOT DEFINED rank_of_${target_layer})
      continue()
    endif()
    if(rank_of_${target_layer} GREATER rank_of_${layer})
      message("${file} (layer ${layer}) includes ${target} of the higher layer ${target_layer}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layer order")
endif()
message("layer order kept by the includes of ${count} files")
