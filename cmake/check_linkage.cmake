# cmake -DLIB=<library.so> -DEXPORTS=<regex> [-DALLOW=<regex>] -P check_linkage.cmake
# For a library its host binds by name: it needs only the standard runtime
# (and the sanitizer runtimes of a sanitizer build), plus the libraries whose
# names match ALLOW, and exports only the names matching EXPORTS.
include(${CMAKE_CURRENT_LIST_DIR}/readelf_needed.cmake)
readelf_needed(${LIB} needed)
foreach(lib IN LISTS needed)
  if(lib MATCHES "^(libstdc\\+\\+|libm|libgcc_s|libc|libasan|libubsan|ld-linux-x86-64)\\.so")
    continue()
  endif()
  if(NOT DEFINED ALLOW OR NOT lib MATCHES "^(${ALLOW})\\.so")
    message(FATAL_ERROR "${LIB} needs ${lib}")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
  if(name MATCHES "^(${EXPORTS})" OR name MATCHES "^(_init|_fini)$"
     OR name MATCHES "^__odr_asan\\.(${EXPORTS})")  # the sanitizer's marks of exported data
    math(EXPR count "${count} + 1")
  else()
    message(FATAL_ERROR "${LIB} exports ${name}")
  endif()
endforeach()
message(STATUS "${LIB}: ${count} exported names, needs only the runtime")
