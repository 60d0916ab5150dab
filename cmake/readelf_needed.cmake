# Included by the linkage check scripts (cmake -P): the libraries a binary
# needs, as its dynamic section names them.

# readelf_needed(<file> <out>): the DT_NEEDED names of file, in order
# ("libc.so.6", ...); a failing readelf fails the check.
function(readelf_needed file out)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" lines "${dyn}")
  set(libs "")
  foreach(l IN LISTS lines)
    string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${l}")
    list(APPEND libs ${lib})
  endforeach()
  set(${out} "${libs}" PARENT_SCOPE)
endfunction()
