# Holds the engine's folders to their layering: a file includes from its own
# layer and the layers below it only, no source lies outside a layer, and a
# layer stays small enough to read (about 20 files). Prints each layer with
# its size and the layers it draws on.
# cmake -DJET_DIR=<engine folder> -DLAYERS="base|os|..." -P CheckJetLayers.cmake
string(REPLACE "|" ";" layers "${LAYERS}")
set(max_files 24)
set(failures "")

file(GLOB loose ${JET_DIR}/*.h ${JET_DIR}/*.cpp)
foreach(f IN LISTS loose)
  list(APPEND failures "${f}: outside every layer")
endforeach()

# The layer a file of the engine belongs to: its folder, the platform
# halves of os/ counted as os.
function(layer_of relative out)
  get_filename_component(dir "${relative}" DIRECTORY)
  string(REGEX REPLACE "^os/(posix|win32)$" "os" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(layer IN LISTS layers)
  if(layer STREQUAL "os")
    file(GLOB files ${JET_DIR}/os/*.h ${JET_DIR}/os/*.cpp ${JET_DIR}/os/posix/*.cpp ${JET_DIR}/os/win32/*.cpp)
  else()
    file(GLOB files ${JET_DIR}/${layer}/*.h ${JET_DIR}/${layer}/*.cpp)
  endif()
  list(LENGTH files count)
  if(count GREATER max_files)
    list(APPEND failures "${layer}: ${count} files, more than ${max_files}")
  endif()
  set(uses "")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" includes REGEX "^#include \"jet/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"jet/([^\"]+)\".*" "\\1" target "${line}")
      layer_of("${target}" used)
      file(RELATIVE_PATH here ${JET_DIR} ${f})
      if(NOT DEFINED rank_${used})
        list(APPEND failures "jet/${here}: includes jet/${target}, which is in no layer")
      elseif(rank_${used} GREATER rank_${layer})
        list(APPEND failures "jet/${here}: includes jet/${target}, from the higher layer ${used}")
      elseif(NOT used STREQUAL layer)
        list(APPEND uses ${used})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES uses)
  list(JOIN uses " " uses_text)
  message(STATUS "jet/${layer}: ${count} files; includes from: ${uses_text}")
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the engine's layering is broken:\n  ${text}")
endif()
