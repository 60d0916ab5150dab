# Project-wide build rules and the helpers every folder uses.
#
# How folders reach each other (follow this in every new folder):
#  - A component exports its declarations as the INTERFACE target
#    <name>_headers: its include/ and the <x>_headers of whatever its headers
#    include (fabric_headers() makes it). Its library links it PUBLIC.
#  - A consumer links the component's library, or only <name>_headers when it
#    binds the component's names in its host process. It never names another
#    folder's include/ (no ${PROJECT_SOURCE_DIR}/platform/<x>/include, no
#    ../<x>/include) nor another folder's binary directory: generated
#    declarations come as targets too (<codec>_headers, <stub library>_headers).
#  - Data of another folder comes the same way: linking simrouter_sample
#    defines SIMROUTER_SAMPLE, the sample router description.
#  - A test or benchmark that runs programs or loads libraries names their
#    targets: PROGRAMS fabric_host brisel_dsd gives FABRIC_HOST_PATH and
#    BRISEL_DSD_PATH (<TARGET>_PATH in upper case, the same name in every test)
#    and builds them first. SERVICES fgid gives FGID_SERVICE, the file that
#    fabric_hosted_service() writes for that kind of hosted service.
#  - Other compile definitions of a test go in DEFINITIONS.
#  - The load order of a hosted service is written once, in its folder:
#    fabric_hosted_service(<kind> LIBRARY <lib> DEPS <libs in load order>).
#    Scripts read <build>/services/<kind>.service and <build>/programs (every
#    program's path), never paths inside the build tree.
#  - Every folder a CMakeLists.txt lists exists: fabric_add_subdir() fails
#    on a missing one.
#  - Links point downward (tools/, platform/, fabric_pkg/, sim/): nothing
#    under platform/ or fabric_pkg/ links a target under sim/ but tests and
#    what only tests use (fabric_test_only()). The configure checks this and
#    the include paths (cmake/layout.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)

add_compile_options(-Wall -Wextra -Werror)
# One link policy for every build: each library a target links is a needed
# library of its file, in the order the target lists it. Debian's g++ links
# as needed unless -fsanitize is given, so without this a plain build and
# the sanitizer build would load different libraries: a library named only
# to come first in symbol lookup (the SDK ahead of the platform HAL), or one
# whose names are bound at run time, would be dropped in the plain build.
add_link_options(LINKER:--no-as-needed)
# Relative relocations packed: the generated tables of pointers in the ASIC
# plug-ins otherwise bring a megabyte of relocation records into every
# driver's resident memory, read once at load and kept mapped.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" FABRIC_LINKER_PACKS_RELOCS)
if(FABRIC_LINKER_PACKS_RELOCS)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O3 reports overlapping copies inside std::string's own
  # concatenation (a false positive of its inliner), which would stop a
  # Release build of the benchmarks
  add_compile_options(-Wno-restrict)
endif()
if(FABRIC_FUZZ)
  # Everything instrumented for libFuzzer and checked by the sanitizers; the
  # codec libraries get their decoder targets too (gensc.cmake).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    # clang's guess at a missing comma; the trace texts split long literals on purpose
    -Wno-string-concatenation)
  add_link_options(-fsanitize=address,undefined)
  set(GENSC_FUZZ ON)
elseif(FABRIC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where the build writes the files that say where the built programs and the
# libraries of each hosted service are (read by scripts/run and the tests).
set(FABRIC_SERVICES_DIR ${CMAKE_BINARY_DIR}/services)
set(FABRIC_PROGRAMS_FILE ${CMAKE_BINARY_DIR}/programs)

# fabric_add_subdir(<dir> [HEADERS_ONLY])
# Adds a folder. HEADERS_ONLY: a build that needs only the folder's
# declarations (its <name>_headers); the folder returns after making them
# when FABRIC_HEADERS_ONLY is set.
function(fabric_add_subdir dir)
  cmake_parse_arguments(D "HEADERS_ONLY" "" "" ${ARGN})
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    message(FATAL_ERROR "no folder ${CMAKE_CURRENT_SOURCE_DIR}/${dir} (or no CMakeLists.txt in it)")
  endif()
  set(FABRIC_HEADERS_ONLY ${D_HEADERS_ONLY})
  add_subdirectory(${dir})
endfunction()

# fabric_headers(<name> [DEPS <x>_headers...])
# <name>_headers: this folder's include/ and the declarations its headers use.
function(fabric_headers name)
  cmake_parse_arguments(H "" "" "DEPS" ${ARGN})
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name}_headers INTERFACE fabric_export ${H_DEPS})
endfunction()

# What a program run by a test needs: its path as <TARGET>_PATH, the service
# files as <KIND>_SERVICE, the other definitions, and all of it built first.
function(_fabric_run_inputs target)
  cmake_parse_arguments(R "" "" "PROGRAMS;SERVICES;DEFINITIONS" ${ARGN})
  set(defs ${R_DEFINITIONS})
  foreach(program ${R_PROGRAMS})
    string(TOUPPER ${program} upper)
    string(MAKE_C_IDENTIFIER ${upper} upper)
    list(APPEND defs ${upper}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  foreach(kind ${R_SERVICES})
    string(TOUPPER ${kind} upper)
    string(MAKE_C_IDENTIFIER ${upper} upper)
    list(APPEND defs ${upper}_SERVICE="${FABRIC_SERVICES_DIR}/${kind}.service")
    list(APPEND R_PROGRAMS ${kind}_service)
  endforeach()
  if(defs)
    target_compile_definitions(${target} PRIVATE ${defs})
  endif()
  if(R_PROGRAMS)
    add_dependencies(${target} ${R_PROGRAMS})
  endif()
endfunction()

# The set-up guard every test binary links (sim/testsupport), made by
# the first test of a build: also builds that have only some folders of the
# tree (the codecs' standalone build) have it.
set(FABRIC_TEST_GUARD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../sim/testsupport/src/fabric_test_guard.cc)
function(fabric_test_guard)
  if(NOT TARGET fabric_test_guard)
    add_library(fabric_test_guard OBJECT ${FABRIC_TEST_GUARD_SOURCE})
    target_link_libraries(fabric_test_guard PRIVATE GTest::gtest)
  endif()
endfunction()

# fabric_test(<name> SOURCES <files...> LIBS <targets...> [PROGRAMS <targets...>]
#             [SERVICES <kinds...>] [DEFINITIONS <defs...>] [TIMEOUT <s>] [PROPERTIES <props...>])
# One GoogleTest executable; every case becomes its own CTest test. A failure
# in the set-up of a test environment or suite fails the binary, never turns
# its tests into skips. Labelled process when it starts programs of the build
# (PROGRAMS or SERVICES), unit otherwise: ctest -L unit runs the fast ones.
function(fabric_test name)
  if(NOT FABRIC_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;PROPERTIES;PROGRAMS;SERVICES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  fabric_test_only(${name})
  fabric_test_guard()
  # fabric_test_guard: a failed set-up of an environment or a suite fails the binary.
  target_link_libraries(${name} PRIVATE ${T_LIBS} fabric_test_guard GTest::gmock GTest::gtest_main)
  _fabric_run_inputs(${name} PROGRAMS ${T_PROGRAMS} SERVICES ${T_SERVICES} DEFINITIONS ${T_DEFINITIONS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_PROGRAMS OR T_SERVICES)
    set(label process)
  else()
    set(label unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label} ${T_PROPERTIES})
endfunction()

# fabric_benchmark(<name> SOURCES <files...> LIBS <targets...> [PROGRAMS ...] [SERVICES ...]
#                  [DEFINITIONS ...])
# Built by the test command, run by hand.
function(fabric_benchmark name)
  if(NOT FABRIC_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;PROGRAMS;SERVICES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  fabric_test_only(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  _fabric_run_inputs(${name} PROGRAMS ${B_PROGRAMS} SERVICES ${B_SERVICES} DEFINITIONS ${B_DEFINITIONS})
endfunction()

# fabric_fuzz(<name> SOURCES <files...> LIBS <targets...> [DEFINITIONS <defs...>])
# A libFuzzer target, only in the fuzz build (FABRIC_FUZZ, clang). Its
# source defines LLVMFuzzerTestOneInput and has a seed mode
# (fabric_fuzz.h). Listed in <build>/fuzzers ("<name> <path>" a line), which
# scripts/fuzz runs; the target fabric_fuzzers builds them all.
function(fabric_fuzz name)
  if(NOT FABRIC_FUZZ AND NOT GENSC_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  fabric_test_only(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  endif()
  if(NOT TARGET fabric_fuzzers)
    add_custom_target(fabric_fuzzers)
  endif()
  add_dependencies(fabric_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY FABRIC_FUZZERS "${name} $<TARGET_FILE:${name}>")
endfunction()

# fabric_write_fuzzers(): at the end of the top-level CMakeLists.txt of a
# fuzz build. Writes <build>/fuzzers.
function(fabric_write_fuzzers)
  get_property(fuzzers GLOBAL PROPERTY FABRIC_FUZZERS)
  list(JOIN fuzzers "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers CONTENT "${text}\n")
endfunction()

# fabric_hosted_service(<kind> LIBRARY <target> DEPS <targets...>)
# A service library fabric_host runs, and the libraries it binds by name,
# which the host loads first in the order given. Writes
# <build>/services/<kind>.service, what fabric_host is given for it, one
# argument a line:
#   service <kind>
#   dep <path>     (each --dep, in load order)
#   lib <path>     (--lib)
# and makes the target <kind>_service, which builds the host and the libraries.
function(fabric_hosted_service kind)
  cmake_parse_arguments(S "" "LIBRARY" "DEPS" ${ARGN})
  if(NOT S_LIBRARY)
    message(FATAL_ERROR "fabric_hosted_service(${kind}): LIBRARY is required")
  endif()
  set(text "service ${kind}\n")
  foreach(dep ${S_DEPS})
    string(APPEND text "dep $<TARGET_FILE:${dep}>\n")
  endforeach()
  string(APPEND text "lib $<TARGET_FILE:${S_LIBRARY}>\n")
  file(GENERATE OUTPUT ${FABRIC_SERVICES_DIR}/${kind}.service CONTENT "${text}")
  add_custom_target(${kind}_service)
  add_dependencies(${kind}_service fabric_host ${S_DEPS} ${S_LIBRARY})
endfunction()

# fabric_write_programs(): at the end of the top-level CMakeLists.txt.
# Writes <build>/programs: "<target> <path>" for every program and shared
# library of the build, for scripts and a user at a shell.
function(fabric_write_programs)
  set(text "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        string(APPEND text "${t} $<TARGET_FILE:${t}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${FABRIC_PROGRAMS_FILE} CONTENT "${text}")
endfunction()

include(GoogleTest)
