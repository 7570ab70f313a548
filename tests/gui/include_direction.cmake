# Fails when a file below src/gui includes a header from a folder above its
# own. The steps, from the top: app; tabs, dialogs, plots/pages; view3d,
# plots, plots/export; widgets; the top level of gui. Files at one step may
# include each other.
# Usage: cmake -DGUI_DIR=<src/gui> -P include_direction.cmake
if(NOT IS_DIRECTORY "${GUI_DIR}")
  message(FATAL_ERROR "GUI_DIR is not a folder: '${GUI_DIR}'")
endif()

# The step of a path relative to gui/ (0 is the top).
function(step_of relative out)
  if(relative MATCHES "^app/")
    set(step 0)
  elseif(relative MATCHES "^(tabs|dialogs|plots/pages)/")
    set(step 1)
  elseif(relative MATCHES "^(view3d|plots)/")
    set(step 2)
  elseif(relative MATCHES "^widgets/")
    set(step 3)
  elseif(relative MATCHES "/")
    message(FATAL_ERROR "${relative}: a folder without a step; name it in ${CMAKE_CURRENT_LIST_FILE}")
  else()
    set(step 4)
  endif()
  set(${out} ${step} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${GUI_DIR}" "${GUI_DIR}/*.cpp" "${GUI_DIR}/*.hpp")
set(upward "")
foreach(source IN LISTS sources)
  step_of("${source}" own)
  file(STRINGS "${GUI_DIR}/${source}" includes REGEX "^#include \"gui/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"gui/([^\"]+)\".*" "\\1" header "${line}")
    step_of("${header}" target)
    if(target LESS own)
      string(APPEND upward "\n  ${source} -> gui/${header}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources under ${GUI_DIR}")
endif()
if(upward)
  message(FATAL_ERROR "includes pointing up in ${GUI_DIR}:${upward}")
endif()
