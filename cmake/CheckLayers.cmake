# Fails when a source folder includes a header of a folder above it or beside it. The layers,
# each listed with what it may include besides itself:
#   app: everything below; views: model, ui and below; ui: base;
#   model: audio, webimport, library, base; audio and webimport: library, base; library: base.
# Run as: cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(allowed_app app views ui model audio webimport library base)
set(allowed_views views ui model audio webimport library base)
set(allowed_ui ui base)
set(allowed_model model audio webimport library base)
set(allowed_audio audio library base)
set(allowed_webimport webimport library base)
set(allowed_library library base)
set(allowed_base base)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(violations "")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT DEFINED allowed_${layer})
    string(APPEND violations "\n  ${file}: the folder ${layer} has no place in the layers")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*$" "\\1" target "${line}")
    list(FIND allowed_${layer} ${target} found)
    if(found EQUAL -1)
      string(APPEND violations "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the direction of the layers:${violations}")
endif()
