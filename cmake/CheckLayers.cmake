# Fails when a source folder includes a header of a folder above it or beside it. The layers,
# each listed with what it may include besides itself:
#   app: everything below; views: model, ui and below; ui: base;
#   model: audio, webimport, library, base; audio and webimport: library, base; library: base.
# Inside views/, each folder (a room) includes only the rooms it is listed with below.
# Run as: cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
#   -DVIEW_ROOMS="room:other,other room:..." replaces the list of rooms (to check the check).
cmake_minimum_required(VERSION 3.22)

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

# The rooms of views/, each with the rooms it may include. A room names only rooms listed before
# it, so the rooms form no cycle: what several rooms share lies in ui/ or in a room listed early.
if(NOT DEFINED VIEW_ROOMS)
  set(VIEW_ROOMS
    "sheets:"
    "controls:"
    "eq:"
    "keyboard:"
    "video:"
    "waveform:"
    "notes:"
    "sidebar:"
    "links:sheets"
    "viewer:controls,notes"
    "player:controls,eq,keyboard,video,waveform")
endif()

string(REPLACE " " ";" VIEW_ROOMS "${VIEW_ROOMS}")
set(violations "")
set(rooms "")
foreach(entry ${VIEW_ROOMS})
  string(REGEX REPLACE ":.*$" "" room "${entry}")
  string(REGEX REPLACE "^[^:]*:" "" named "${entry}")
  string(REPLACE "," ";" named "${named}")
  foreach(other ${named})
    if(NOT other IN_LIST rooms)
      string(APPEND violations "\n  the room views/${room} may include views/${other}, which is not listed before it")
    endif()
  endforeach()
  list(APPEND rooms ${room})
  set(room_${room} ${named})
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT DEFINED allowed_${layer})
    string(APPEND violations "\n  ${file}: the folder ${layer} has no place in the layers")
    continue()
  endif()

  set(room "")
  if(layer STREQUAL "views")
    if(NOT file MATCHES "^views/([^/]+)/")
      string(APPEND violations "\n  ${file}: a view lies in a room of views/")
      continue()
    endif()
    set(room ${CMAKE_MATCH_1})
    if(NOT room IN_LIST rooms)
      string(APPEND violations "\n  ${file}: the room views/${room} is not among the rooms")
      continue()
    endif()
  endif()

  # Quoted or in angle brackets alike: a folder of ours named in <...> is still an include of it.
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^/\">]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^/\">]+)/.*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 bracket)
    list(GET parts 1 target)
    if(bracket STREQUAL "<" AND NOT DEFINED allowed_${target})
      continue()
    endif()
    set(refused FALSE)
    if(NOT target IN_LIST allowed_${layer})
      set(refused TRUE)
    elseif(room AND target STREQUAL "views")
      if(NOT line MATCHES "[\"<]views/([^/\">]+)/")
        set(refused TRUE)
      elseif(NOT CMAKE_MATCH_1 STREQUAL room AND NOT CMAKE_MATCH_1 IN_LIST room_${room})
        set(refused TRUE)
      endif()
    endif()
    if(refused)
      string(APPEND violations "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the direction of the layers or the rooms:${violations}")
endif()
