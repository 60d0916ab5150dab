# stub_library(<target> OUTPUT <name> SIDE <server|client> CATALOG <file> CODECS <codec target>)
#
# Generates one side of a service from its catalogue (stubgen.py, at build
# time, into the build folder) and makes:
#   <target>_objects  OBJECT: the catalogue's descriptors and the exported
#                     entry points; what the unit tests link with the engine
#                     and fake transport
#   <target>          SHARED lib<name>.so: those objects and the engine;
#                     exports only the service's names and needs only the
#                     standard runtime (the codecs and stub_runtime are bound
#                     by name where it is loaded; a test checks both)
#   <target>_headers  INTERFACE: the generated public header (<header>.h of
#                     the catalogue's side line), generated before its users
#                     compile; both targets above link it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
# Seen by the callers in other folders.
set(STUBGEN ${CMAKE_CURRENT_LIST_DIR}/gen/stubgen.py CACHE INTERNAL "")
set(STUBGEN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")

function(stub_library target)
  cmake_parse_arguments(S "" "OUTPUT;SIDE;CATALOG;CODECS" "" ${ARGN})
  get_filename_component(catalog ${S_CATALOG} ABSOLUTE)
  file(STRINGS ${catalog} side_line REGEX "^side[ \t]+${S_SIDE}[ \t]")
  if(NOT side_line MATCHES "header=([^ \t]+)")
    message(FATAL_ERROR "stub_library(${target}): no header= on the ${S_SIDE} side of ${catalog}")
  endif()
  set(header ${CMAKE_MATCH_1})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/stubs)
  add_custom_command(
    OUTPUT ${out}/${header}.h ${out}/${header}.cc
    COMMAND ${STUBGEN_PYTHON} ${STUBGEN} ${catalog} ${S_SIDE} ${out}
    DEPENDS ${catalog} ${STUBGEN}
    COMMENT "stubgen ${S_SIDE} side of ${S_CATALOG}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${out}/${header}.h ${out}/${header}.cc)
  add_library(${target}_headers INTERFACE)
  target_include_directories(${target}_headers INTERFACE ${out})
  target_link_libraries(${target}_headers INTERFACE stubeng_headers ${S_CODECS}_headers)
  add_dependencies(${target}_headers ${target}_generate)

  add_library(${target}_objects OBJECT ${out}/${header}.cc)
  target_link_libraries(${target}_objects PUBLIC ${target}_headers)

  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${S_OUTPUT})
  target_link_libraries(${target} PUBLIC ${target}_headers PRIVATE stubeng)

  file(STRINGS ${catalog} service_line REGEX "^service[ \t]+")
  string(REGEX REPLACE "^service[ \t]+([A-Za-z0-9_]+).*" "\\1" service "${service_line}")
  if(FABRIC_TESTS)
    add_test(NAME ${target}_linkage
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPORTS=${service}_
              -P ${PROJECT_SOURCE_DIR}/cmake/check_linkage.cmake)
  endif()
endfunction()

# stub_process_test(<name> SOURCES <files...> LIBS <targets...> PROGRAMS <targets...>)
#
# A test of stubs between processes (stub_process_test.hpp): linked with the
# real runtime, given the path of each program as <PROGRAM>_PATH (upper
# case) and of the directory daemon as BRISEL_DSD_PATH, all built first.
function(stub_process_test name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  fabric_test(${name} SOURCES ${P_SOURCES} LIBS ${P_LIBS} stub_runtime stub_frames fabric_testsupport
    PROGRAMS brisel_dsd ${P_PROGRAMS})
endfunction()
