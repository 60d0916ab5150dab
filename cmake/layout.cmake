# The tree's layout, kept at configure time.
#
# tools/ (build tools), platform/ (what the system runs on), fabric_pkg/
# (the system) and sim/ (what sits above the system and uses it: the
# service host, the rack server stand-in, the run command, test support and
# peer programs). Links point downward: no target under platform/ or
# fabric_pkg/ links one under sim/, except tests and what only tests use
# (fabric_test_only()). A folder reaches another only through its targets:
# no include path of a target names a file of another folder (a source
# folder with a CMakeLists.txt of its own, or its binary directory), and
# none takes another target's include directories through
# $<TARGET_PROPERTY:...>.
include_guard(GLOBAL)

# fabric_test_only(<target>...): the targets are tests or serve only tests;
# they may link test support from above.
function(fabric_test_only)
  set_target_properties(${ARGN} PROPERTIES FABRIC_TEST_ONLY ON)
endfunction()

# Every folder of the build and the targets it made.
function(_fabric_layout_dirs out)
  set(all "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The top-level folder of the tree a path lies in ("" outside or at the top).
function(_fabric_layout_area path out)
  set(area "")
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
    string(REGEX REPLACE "/.*" "" area "${rel}")
    if(area STREQUAL ".")
      set(area "")
    endif()
  endif()
  set(${out} "${area}" PARENT_SCOPE)
endfunction()

# The deepest folder of <dirs> (by source or, with BINARY, by binary
# directory) that holds <path>; "" for none.
function(_fabric_layout_owner path dirs out)
  cmake_parse_arguments(O "BINARY" "" "" ${ARGN})
  set(best "")
  set(best_len -1)
  foreach(dir IN LISTS dirs)
    set(base ${dir})
    if(O_BINARY)
      get_property(base DIRECTORY ${dir} PROPERTY BINARY_DIR)
    endif()
    cmake_path(IS_PREFIX base "${path}" NORMALIZE inside)
    string(LENGTH "${base}" len)
    if(inside AND len GREATER best_len)
      set(best ${dir})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The values of a target's <property> and INTERFACE_<property> (an
# interface library has only the latter).
function(_fabric_layout_values t property out)
  set(values "")
  get_target_property(type ${t} TYPE)
  foreach(p ${property} INTERFACE_${property})
    if(p STREQUAL property AND type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(v ${t} ${p})
    if(v)
      list(APPEND values ${v})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES values)
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

# fabric_check_layout(): at the end of the top-level CMakeLists.txt, after
# every folder. Fails the configure with every breach it finds.
function(fabric_check_layout)
  _fabric_layout_dirs(dirs)
  set(breaches "")
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    _fabric_layout_area(${dir} area)
    foreach(t IN LISTS targets)
      get_target_property(test_only ${t} FABRIC_TEST_ONLY)

      # Links: direct ones and those a static library passes on.
      _fabric_layout_values(${t} LINK_LIBRARIES links)
      if(area MATCHES "^(platform|fabric_pkg)$" AND NOT test_only)
        foreach(entry IN LISTS links)
          # Names inside generator expressions ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>).
          string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${entry}")
          foreach(n IN LISTS names)
            if(TARGET ${n})
              get_target_property(imported ${n} IMPORTED)
              if(imported)
                continue()
              endif()
              get_target_property(n_dir ${n} SOURCE_DIR)
              _fabric_layout_area(${n_dir} n_area)
              if(n_area STREQUAL "sim")
                list(APPEND breaches "${t} (${dir}) links ${n} (${n_dir}), which sits above it under sim/")
              endif()
            endif()
          endforeach()
        endforeach()
      endif()

      # Include paths: the target's own folder's, the build's own
      # directories, or outside the tree.
      _fabric_layout_values(${t} INCLUDE_DIRECTORIES includes)
      foreach(inc IN LISTS includes)
        if(inc MATCHES "\\$<TARGET_PROPERTY:")
          list(APPEND breaches "${t} (${dir}) takes another target's include directories: ${inc}")
          continue()
        endif()
        string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" inc "${inc}")
        if(inc MATCHES "\\$<" OR NOT IS_ABSOLUTE "${inc}")
          continue()
        endif()
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${inc}" NORMALIZE in_build)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${inc}" NORMALIZE in_source)
        if(NOT in_build AND NOT in_source)
          continue()
        endif()
        string(MAKE_C_IDENTIFIER "owner_${inc}" known)
        if(DEFINED ${known})
          set(owner "${${known}}")
        elseif(in_build)
          _fabric_layout_owner("${inc}" "${dirs}" owner BINARY)
        else()
          _fabric_layout_owner("${inc}" "${dirs}" owner)
        endif()
        set(${known} "${owner}")
        if(in_build AND owner STREQUAL CMAKE_SOURCE_DIR)
          continue()  # generated for the whole build (the codecs' headers)
        endif()
        if(NOT owner STREQUAL dir)
          list(APPEND breaches "${t} (${dir}) has the include path ${inc}, which names another folder (${owner})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(breaches)
    list(REMOVE_DUPLICATES breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "layout check failed:\n  ${text}\n"
      "(links point downward and folders reach each other through targets: cmake/layout.cmake)")
  endif()
endfunction()
