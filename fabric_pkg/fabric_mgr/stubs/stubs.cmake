# stub_library(<target> OUTPUT <name> SIDE <server|client> CATALOG <file> CODECS <codec target> [TEST_ONLY])
#
# Generates one side of a service from its catalogue (stubgen.py, at build
# time, into the build folder) and makes:
#   <target>_objects  OBJECT: the catalogue's descriptors and the exported
#                     entry points; what the unit tests link with the engine
#                     and fake transport
#   <target>          SHARED lib<name>.so: those objects and the engine;
#                     exports only the service's names and needs only the
#                     standard runtime (the codecs and stub_runtime are bound
#                     by name where it is loaded; a test checks both); not
#                     made for a TEST_ONLY side
#   <target>_headers  INTERFACE: the generated public header (<header>.h of
#                     the catalogue's side line), generated before its users
#                     compile; every target here links it.
# and, for the tests:
#   <target>_tables   STATIC: the side as the generic tests drive it
#                     (stub_tables.hpp), recording callbacks included; a
#                     test of the shared library takes <service>_<side>_ops
#                     of it
#   <target>_fake     STATIC: the side's recording fake (stub_fake.hpp), for
#                     the tests of what calls it; <header>_fake.h
#   <service>_stub_suite  once both sides of a catalogue are made: the
#                     generic suite (engine/test/stub_suite.cc) over both
#   <service>_stub_fuzz   the same in the fuzz build (FABRIC_FUZZ): the
#                     libFuzzer target (engine/test/stub_fuzz.cc) over both,
#                     not made for TEST_ONLY sides
find_package(Python3 COMPONENTS Interpreter REQUIRED)
# Seen by the callers in other folders.
set(STUBGEN ${CMAKE_CURRENT_LIST_DIR}/gen/stubgen.py CACHE INTERNAL "")
set(STUBGEN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(STUB_SUITE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/engine/test/stub_suite.cc CACHE INTERNAL "")
set(STUB_FUZZ_SOURCE ${CMAKE_CURRENT_LIST_DIR}/engine/test/stub_fuzz.cc CACHE INTERNAL "")

function(stub_library target)
  cmake_parse_arguments(S "TEST_ONLY" "OUTPUT;SIDE;CATALOG;CODECS" "" ${ARGN})
  get_filename_component(catalog ${S_CATALOG} ABSOLUTE)
  file(STRINGS ${catalog} side_line REGEX "^side[ \t]+${S_SIDE}[ \t]")
  if(NOT side_line MATCHES "header=([^ \t]+)")
    message(FATAL_ERROR "stub_library(${target}): no header= on the ${S_SIDE} side of ${catalog}")
  endif()
  set(header ${CMAKE_MATCH_1})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/stubs)
  add_custom_command(
    OUTPUT ${out}/${header}.h ${out}/${header}.cc ${out}/${header}_ops.cc ${out}/${header}_tables.cc
           ${out}/${header}_fake.h ${out}/${header}_fake.cc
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

  file(STRINGS ${catalog} service_line REGEX "^service[ \t]+")
  string(REGEX REPLACE "^service[ \t]+([A-Za-z0-9_]+).*" "\\1" service "${service_line}")
  if(NOT S_TEST_ONLY)
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${S_OUTPUT})
    target_link_libraries(${target} PUBLIC ${target}_headers PRIVATE stubeng)
    if(FABRIC_TESTS)
      add_test(NAME ${target}_linkage
        COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPORTS=${service}_
                -P ${PROJECT_SOURCE_DIR}/cmake/check_linkage.cmake)
      set_tests_properties(${target}_linkage PROPERTIES LABELS unit)
    endif()
  endif()
  if(NOT FABRIC_TESTS)
    return()
  endif()

  add_library(${target}_tables STATIC ${out}/${header}_ops.cc ${out}/${header}_tables.cc)
  target_link_libraries(${target}_tables PUBLIC ${target}_headers stub_recorder)
  add_library(${target}_fake STATIC ${out}/${header}_fake.cc)
  target_link_libraries(${target}_fake PUBLIC ${target}_headers stub_fake)

  set_property(GLOBAL APPEND PROPERTY STUB_SIDES_${service} ${S_SIDE}:${target})
  get_property(sides GLOBAL PROPERTY STUB_SIDES_${service})
  list(LENGTH sides n)
  if(n EQUAL 2)
    stub_suite(${service} ${sides} ${S_CODECS} ${S_TEST_ONLY})
  endif()
endfunction()

# The generic suite of a service whose two sides are made (stub_library
# calls it): both sides' objects and tables with the engine, the fake
# transport, and the codecs with their type tables.
function(stub_suite service side_a side_b codecs test_only)
  foreach(s ${side_a} ${side_b})
    string(REGEX REPLACE ":.*" "" which ${s})
    string(REGEX REPLACE ".*:" "" target ${s})
    set(${which} ${target})
  endforeach()
  get_target_property(metas ${codecs} GENSC_METAS)
  set(meta_objects)
  set(codec_libs)
  foreach(m ${metas})
    list(APPEND meta_objects $<TARGET_OBJECTS:${m}>)
    string(REGEX REPLACE "_meta$" "" lib ${m})
    list(APPEND codec_libs ${lib})
  endforeach()
  fabric_test(${service}_stub_suite
    SOURCES ${STUB_SUITE_SOURCE} ${meta_objects}
    LIBS ${server}_objects ${client}_objects ${server}_tables ${client}_tables stubeng stubeng_ipc_fake vexn_fake
         ${codec_libs} gensc_meta_registry stub_unit fabric_testsupport)
  target_compile_definitions(${service}_stub_suite PRIVATE
    STUB_SUITE_ID=${service} STUB_SUITE_SERVER=${service}_server_tables STUB_SUITE_CLIENT=${service}_client_tables)
  if(NOT test_only)
    get_target_property(golden ${codecs} GENSC_GOLDEN)
    fabric_fuzz(${service}_stub_fuzz
      SOURCES ${STUB_FUZZ_SOURCE} ${meta_objects}
      LIBS ${server}_objects ${client}_objects ${server}_tables ${client}_tables stubeng stubeng_ipc_fake vexn_fake
           ${codec_libs} gensc_meta_registry gensc_golden stub_recorder fabric_testsupport
      DEFINITIONS STUB_FUZZ_SERVER=${service}_server_tables STUB_FUZZ_CLIENT=${service}_client_tables
                  STUB_FUZZ_GOLDEN="${golden}")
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
