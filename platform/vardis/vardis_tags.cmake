# The names of a management schema's tags, generated at build time.
#
# vardis_tags(<target> SCHEMA <file> PREFIX <PREFIX>)
#   <target>: INTERFACE, the header <target>.h made from <file> by vardis_tags
#   (platform/vardis): PREFIX_TAG_<name> for every node's tag and
#   PREFIX_NS_<name> for every namespace. A handler links <target> and
#   includes <target>.h; nothing generated is kept in the tree.
include_guard(GLOBAL)
set(VARDIS_TAGS_DIR ${CMAKE_BINARY_DIR}/vardis_tags)

function(vardis_tags target)
  cmake_parse_arguments(T "" "SCHEMA;PREFIX" "" ${ARGN})
  if(NOT T_SCHEMA OR NOT T_PREFIX)
    message(FATAL_ERROR "vardis_tags(${target}): SCHEMA and PREFIX are required")
  endif()
  get_filename_component(schema ${T_SCHEMA} ABSOLUTE)
  set(dir ${VARDIS_TAGS_DIR}/${target})
  set(header ${dir}/${target}.h)
  # ASan's leak report on exit of the generator is not the generator's output.
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vardis_tags> ${schema} ${T_PREFIX} ${header}
    DEPENDS vardis_tags ${schema}
    COMMENT "Naming the tags of ${T_SCHEMA}"
    VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${header})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${dir})
  add_dependencies(${target} ${target}_gen)
endfunction()
