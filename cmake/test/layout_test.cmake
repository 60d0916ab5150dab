# cmake -DFIXTURE=<dir> -DWORK=<dir> -DGENERATOR=<generator> -P layout_test.cmake
# Configures the small tree of FIXTURE once per case: the clean tree and a
# test that links upward configure; each breach fails the configure with
# the layout check's message naming it.
cmake_minimum_required(VERSION 3.25)
set(cases
  "clean|"
  "test_links_up|"
  "upward_link|low .* links high .*, which sits above it under sim/"
  "other_source|low .* has the include path .*/sim/high/include, which names another folder"
  "other_binary|low .* has the include path .*/sim/high, which names another folder"
  "by_property|low .* takes another target's include directories")
set(failed "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(expect "")
  if(n GREATER 1)
    list(GET parts 1 expect)
  endif()
  file(REMOVE_RECURSE ${WORK}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK}/${name} -G ${GENERATOR} -DLAYOUT_CASE=${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The message wraps long lines; read it as one.
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failed "${name}: configure failed: ${err}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failed "${name}: configured although the layout is breached")
  elseif(NOT text MATCHES "layout check failed: .*${expect}")
    list(APPEND failed "${name}: failed without the check's message (${expect}): ${err}")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layout check: every case as expected")
