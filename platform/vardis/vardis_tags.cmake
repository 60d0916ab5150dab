# The names of a management schema's tags, and the field tables of its
# bindings files, generated at build time.
#
# vardis_tags(<target> SCHEMA <file> PREFIX <PREFIX> [FIELDS <file>...])
#   <target>: INTERFACE, the header <target>.h made from <file> by vardis_tags
#   (platform/vardis): PREFIX_TAG_<name> for every node's tag and
#   PREFIX_NS_<name> for every namespace; and for each bindings file
#   <name>.fields (src/fields.hpp), the header <name>_fields.h of its tables
#   PREFIX_FIELDS_<TABLE>(X). A handler links <target> and includes the
#   headers; nothing generated is kept in the tree.
include_guard(GLOBAL)
set(VARDIS_TAGS_DIR ${CMAKE_BINARY_DIR}/vardis_tags)

function(vardis_tags target)
  cmake_parse_arguments(T "" "SCHEMA;PREFIX" "FIELDS" ${ARGN})
  if(NOT T_SCHEMA OR NOT T_PREFIX)
    message(FATAL_ERROR "vardis_tags(${target}): SCHEMA and PREFIX are required")
  endif()
  get_filename_component(schema ${T_SCHEMA} ABSOLUTE)
  set(dir ${VARDIS_TAGS_DIR}/${target})
  set(headers ${dir}/${target}.h)
  set(inputs ${schema})
  set(args ${schema} ${T_PREFIX} ${dir}/${target}.h)
  foreach(f IN LISTS T_FIELDS)
    get_filename_component(fields ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME_WE)
    list(APPEND headers ${dir}/${name}_fields.h)
    list(APPEND inputs ${fields})
    list(APPEND args ${fields} ${dir}/${name}_fields.h)
  endforeach()
  # ASan's leak report on exit of the generator is not the generator's output.
  add_custom_command(
    OUTPUT ${headers}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vardis_tags> ${args}
    DEPENDS vardis_tags ${inputs}
    COMMENT "Naming the tags of ${T_SCHEMA}"
    VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${headers})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${dir})
  add_dependencies(${target} ${target}_gen)
endfunction()
