# Builds a codec library from a .proto file with the project's generator.
#
# gensc_codec_library(<target> OUTPUT <name> PROTO <file> [PROTO_ROOT <dir>]
#                     [DEPENDS <codec targets>...] [TEST_SOURCES <hand-written tests>...])
#   <file> is relative to the proto include root, e.g. sorrin/sorrin.proto: the folder above
#   the calling one, or PROTO_ROOT (its DEPENDS must then live under the same root).
#   Makes:
#     <target>          SHARED library lib<name>.so exporting the four functions of every type;
#                       a DEPENDS library is bound by name in the host process, not linked
#     <target>_headers  INTERFACE: the generated declarations and accessors (for stubs)
#   and, for tests, benchmarks and fuzzing:
#     <target>_pb       the protobuf C++ code of the same file, the test oracle (not in a
#                       cross build: no protobuf for the target)
#     <target>_meta     test-only tables of every type (an OBJECT library)
#     <target>_test     the generic oracle, robustness and golden suite; it reads
#                       test/golden.txt beside the calling CMakeLists.txt when there is one,
#                       and runs the TEST_SOURCES too; without the oracle, what needs no protobuf
#     <target>_fuzz     a libFuzzer target (fabric_fuzz()), only in a fuzz build (GENSC_FUZZ),
#                       seeded from the golden file
#
# The generator runs on the build machine. GENSC_PLUGIN names a protoc-gen-gensc built
# beforehand (a cross build needs one, see scripts/test-arm); without it the plugin is
# built here. A cross build takes protoc from the build machine too.
include_guard(GLOBAL)
set(GENSC_PLUGIN "" CACHE FILEPATH "protoc-gen-gensc to use instead of building one")
if(CMAKE_CROSSCOMPILING)
  if(NOT GENSC_PLUGIN)
    message(FATAL_ERROR "a cross build needs -DGENSC_PLUGIN=<protoc-gen-gensc built for this machine>")
  endif()
  find_program(GENSC_PROTOC protoc REQUIRED)
  set(GENSC_ORACLE OFF)
else()
  find_package(Protobuf REQUIRED)
  set(GENSC_PROTOC $<TARGET_FILE:protobuf::protoc>)
  set(GENSC_ORACLE ON)
endif()
if(GENSC_PLUGIN)
  set(GENSC_PLUGIN_FILE ${GENSC_PLUGIN})
  set(GENSC_PLUGIN_DEPENDS ${GENSC_PLUGIN})
else()
  set(GENSC_PLUGIN_FILE $<TARGET_FILE:protoc-gen-gensc>)
  set(GENSC_PLUGIN_DEPENDS protoc-gen-gensc)
endif()

set(GENSC_ENGINE_DIR ${CMAKE_CURRENT_LIST_DIR}/engine)
set(GENSC_GEN_DIR ${CMAKE_BINARY_DIR}/gensc)

function(gensc_codec_library target)
  cmake_parse_arguments(G "" "OUTPUT;PROTO;PROTO_ROOT" "DEPENDS;TEST_SOURCES" ${ARGN})
  if(NOT G_OUTPUT OR NOT G_PROTO)
    message(FATAL_ERROR "gensc_codec_library(${target}): OUTPUT and PROTO are required")
  endif()
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH root)
  if(G_PROTO_ROOT)
    set(root ${G_PROTO_ROOT})
  endif()
  string(REGEX REPLACE "\\.proto$" "" stem ${G_PROTO})
  set(gen ${GENSC_GEN_DIR}/${stem})

  set(dep_protos)
  set(dep_metas)
  set(dep_pbs)
  foreach(d IN LISTS G_DEPENDS)
    get_target_property(p ${d} GENSC_PROTOS)
    list(APPEND dep_protos ${p})
    get_target_property(m ${d} GENSC_METAS)
    list(APPEND dep_metas ${m})
    list(APPEND dep_pbs ${d}_pb)
  endforeach()
  list(REMOVE_DUPLICATES dep_protos)
  list(REMOVE_DUPLICATES dep_metas)
  set(protos ${dep_protos} ${root}/${G_PROTO})

  # ASan's leak report on exit of the generator is not the generator's output.
  add_custom_command(
    OUTPUT ${gen}.gensc.h ${gen}.gensc.cc ${gen}.gensc_meta.cc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GENSC_GEN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${GENSC_PROTOC} --plugin=protoc-gen-gensc=${GENSC_PLUGIN_FILE}
            --gensc_out=${GENSC_GEN_DIR} -I ${root} ${G_PROTO}
    DEPENDS ${protos} ${GENSC_PLUGIN_DEPENDS}
    WORKING_DIRECTORY ${root}
    COMMENT "gensc ${G_PROTO}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${gen}.gensc.h ${gen}.gensc.cc ${gen}.gensc_meta.cc)

  add_library(${target}_headers INTERFACE)
  target_include_directories(${target}_headers INTERFACE ${GENSC_GEN_DIR})
  target_link_libraries(${target}_headers INTERFACE fabric_export gensc_engine_headers)
  foreach(d IN LISTS G_DEPENDS)
    target_link_libraries(${target}_headers INTERFACE ${d}_headers)
  endforeach()
  add_dependencies(${target}_headers ${target}_generate)

  add_library(${target} SHARED ${gen}.gensc.cc)
  target_link_libraries(${target} PUBLIC ${target}_headers)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${G_OUTPUT}
    GENSC_PROTOS "${protos}"
    GENSC_METAS "${dep_metas};${target}_meta")
  if(GENSC_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()

  if(NOT FABRIC_TESTS AND NOT FABRIC_BENCHMARKS AND NOT GENSC_FUZZ)
    return()
  endif()

  add_library(${target}_meta OBJECT ${gen}.gensc_meta.cc)
  target_link_libraries(${target}_meta PUBLIC ${target}_headers gensc_meta_registry)
  set(metas ${dep_metas} ${target}_meta)
  set(meta_objects)
  foreach(m IN LISTS metas)
    list(APPEND meta_objects $<TARGET_OBJECTS:${m}>)
  endforeach()

  set(golden "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test/golden.txt)
    set(golden ${CMAKE_CURRENT_SOURCE_DIR}/test/golden.txt)
  endif()
  set_target_properties(${target} PROPERTIES GENSC_GOLDEN "${golden}")
  if(GENSC_FUZZ)
    fabric_fuzz(${target}_fuzz SOURCES ${GENSC_ENGINE_DIR}/test/harness/codec_fuzz.cc ${meta_objects}
      LIBS ${target} ${G_DEPENDS} gensc_meta_registry gensc_golden
      DEFINITIONS GENSC_SUITE_PROTO="${G_PROTO}" GENSC_FUZZ_GOLDEN="${golden}")
    return()
  endif()

  set(suite_libs ${target} ${G_DEPENDS} gensc_harness)
  if(GENSC_ORACLE)
    add_custom_command(
      OUTPUT ${gen}.pb.h ${gen}.pb.cc
      COMMAND ${CMAKE_COMMAND} -E make_directory ${GENSC_GEN_DIR}
      COMMAND ${GENSC_PROTOC} --cpp_out=${GENSC_GEN_DIR} -I ${root} ${G_PROTO}
      DEPENDS ${protos}
      WORKING_DIRECTORY ${root}
      COMMENT "protoc --cpp_out ${G_PROTO}"
      VERBATIM)
    add_library(${target}_pb STATIC ${gen}.pb.cc)
    # The oracle brings the benchmark helpers along: only benchmarks and tests use it.
    target_include_directories(${target}_pb PUBLIC ${GENSC_GEN_DIR})
    target_link_libraries(${target}_pb PUBLIC gensc_harness_headers protobuf::libprotobuf ${dep_pbs})
    # The oracle's descriptors register themselves when linked: keep them all.
    list(APPEND suite_libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_pb>" gensc_oracle)
  endif()

  fabric_test(${target}_test
    SOURCES ${GENSC_ENGINE_DIR}/test/harness/codec_suite.cc ${G_TEST_SOURCES} ${meta_objects}
    LIBS ${suite_libs}
    DEFINITIONS GENSC_SUITE_ID=${target} GENSC_SUITE_PROTO="${G_PROTO}" GENSC_SUITE_GOLDEN="${golden}"
      GENSC_SUITE_LIBRARY="$<TARGET_FILE:${target}>" GENSC_SUITE_NM="${CMAKE_NM}"
      GENSC_SUITE_ORACLE=$<BOOL:${GENSC_ORACLE}>)
endfunction()
