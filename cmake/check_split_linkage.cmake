# cmake -DLOWER=<library.so> -DUPPER=<library.so> [-DUSERS=<files>] [-DHIDDEN=<regex>]
#       -P check_split_linkage.cmake
# For a library split in two, the upper one linking the lower: the lower
# one exports no name matching HIDDEN (say, C++ names that would make its
# interface a C++ one), does not need the upper one, nor leaves a name
# undefined that the upper one defines (no hidden cycle bound at load time);
# each of USERS (programs or libraries that call only the upper one) needs
# the upper one and not the lower one directly.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/readelf_needed.cmake)

# The dynamic names of file, defined (DEFINED) or undefined.
function(_names file out)
  cmake_parse_arguments(N "DEFINED" "" "" ${ARGN})
  if(N_DEFINED)
    set(flag --defined-only)
  else()
    set(flag --undefined-only)
  endif()
  execute_process(COMMAND nm -D ${flag} ${file} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  string(REGEX REPLACE "[0-9a-f]* *[A-Za-z] ([^\n]+)" "\\1" syms "${syms}")
  string(REGEX REPLACE "@[^\n]*" "" syms "${syms}")
  string(REPLACE "\n" ";" names "${syms}")
  list(FILTER names EXCLUDE REGEX "^(_init|_fini|)$")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

get_filename_component(lower_name ${LOWER} NAME)
get_filename_component(upper_name ${UPPER} NAME)

if(HIDDEN)
  _names(${LOWER} exported DEFINED)
  list(FILTER exported INCLUDE REGEX "${HIDDEN}")
  if(exported)
    list(JOIN exported " " text)
    message(FATAL_ERROR "${lower_name} exports names it must hide: ${text}")
  endif()
endif()

readelf_needed(${LOWER} lower_needs)
if(upper_name IN_LIST lower_needs)
  message(FATAL_ERROR "${lower_name} needs ${upper_name}")
endif()
readelf_needed(${UPPER} upper_needs)
if(NOT lower_name IN_LIST upper_needs)
  message(FATAL_ERROR "${upper_name} does not need ${lower_name}")
endif()

_names(${LOWER} undefined)
_names(${UPPER} defined DEFINED)
set(bound "")
foreach(name IN LISTS undefined)
  if(name IN_LIST defined)
    list(APPEND bound ${name})
  endif()
endforeach()
if(bound)
  list(JOIN bound " " text)
  message(FATAL_ERROR "${lower_name} leaves names of ${upper_name} undefined: ${text}")
endif()

foreach(user IN LISTS USERS)
  readelf_needed(${user} needs)
  get_filename_component(user_name ${user} NAME)
  if(lower_name IN_LIST needs)
    message(FATAL_ERROR "${user_name} needs ${lower_name} directly")
  endif()
  if(NOT upper_name IN_LIST needs)
    message(FATAL_ERROR "${user_name} does not need ${upper_name}")
  endif()
endforeach()
list(LENGTH undefined n)
message(STATUS "${lower_name}: none of its ${n} undefined names is one of ${upper_name}")
