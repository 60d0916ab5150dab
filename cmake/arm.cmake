# The 32-bit ARM build: only the libraries that also run on ARM, with what
# they need and their tests (cmake -DFABRIC_ARM_SUBSET=ON, see scripts/test-arm).

# Folders of the ARM build, in dependency order. The codecs folder gives
# only libsorrin there, generated with host tools (GENSC_PLUGIN).
set(FABRIC_ARM_SUBDIRS
  platform/common
  sim/testsupport
  platform/nodeid
  platform/tickr
  platform/sdk
  fabric_pkg/common/quenby
  tools/gensc
  fabric_pkg/fabric_mgr/codecs
)
# Folders of which the ARM build needs only the declarations (types that
# libwendrick's header uses).
set(FABRIC_ARM_HEADER_SUBDIRS
  platform/loopa
)

# A cross build has no GoogleTest for its target; build it from Debian's
# source package (googletest, installed with libgtest-dev).
set(FABRIC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")

macro(fabric_googletest_from_source)
  if(NOT EXISTS ${FABRIC_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${FABRIC_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FABRIC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    # Not our code: our warnings stay warnings there.
    target_compile_options(${t} PRIVATE -Wno-error)
  endforeach()
endmacro()

macro(fabric_add_arm_subset)
  foreach(dir ${FABRIC_ARM_HEADER_SUBDIRS})
    fabric_add_subdir(${dir} HEADERS_ONLY)
  endforeach()
  foreach(dir ${FABRIC_ARM_SUBDIRS})
    fabric_add_subdir(${dir})
  endforeach()
endmacro()
