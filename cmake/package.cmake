# Debian packages with CPack, one a component: `staircase` (the program and its manual),
# `libstaircase3` (the shared library, where it is built: STAIRCASE_SHARED_TOO or
# BUILD_SHARED_LIBS), and `staircase-dev` (the headers, the static library, the shared library's
# namelink, the CMake package and the pkg-config file); `python3-staircase` where the Python
# module is built. `cmake --workflow --preset package` writes them into build/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME staircase)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the staircase authors")
set(CPACK_PACKAGE_CONTACT "${STAIRCASE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# Each package's binaries are stripped as their debug information goes into a package of its
# own, NAME-dbgsym (a .ddeb, as Debian makes them); the ABI check reads the shared library's.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
if(staircase_shared)
  list(APPEND CPACK_COMPONENTS_ALL library)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${STAIRCASE_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the binaries themselves (dpkg-shlibdeps), not written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME staircase)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
# Each package's description, its first line the summary that apt shows. CPack's Debian
# generator puts the common summary before every component's description unless that summary
# is CPack's own default, so the default stands (it appears nowhere else).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "count a sequence of integers with the staircase scan
staircase reads a count n and then n signed 64-bit integers from standard
input, and prints how many values there are, less one when any of them is 0,
less one for every position whose value equals that of an earlier position
with no smaller value between the two. It reads the numbers exactly as a C++
stream does, in flat memory, at the speed of a few nanoseconds a number.")

# The shared library's package takes its name from the SONAME, as Debian's policy asks, so that
# programs linked to two major versions can have both installed. Its shlibs file (what
# dpkg-shlibdeps gives the packages of programs linked to it) asks for this version or later,
# and its trigger runs ldconfig.
set(staircase_library_package libstaircase${PROJECT_VERSION_MAJOR})
# Both are written here rather than by CPack, whose shlibs option applies to every package and
# warns about the Python module, which has no SONAME.
set(staircase_package_version ${PROJECT_VERSION}-${STAIRCASE_DEBIAN_REVISION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${staircase_library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
file(WRITE ${PROJECT_BINARY_DIR}/debian/library/shlibs
     "libstaircase ${PROJECT_VERSION_MAJOR} ${staircase_library_package} (>= ${staircase_package_version})\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/library/shlibs
                                               ${PROJECT_BINARY_DIR}/debian/library/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "staircase scan library: the shared library
The C++20 library behind the staircase program, libstaircase.so.${PROJECT_VERSION_MAJOR}: a reader of
signed 64-bit integers that follows std::istream exactly, the staircase scan,
the count of a whole input, and the counts in pieces over threads.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME staircase-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(staircase_shared)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "${staircase_library_package} (= ${staircase_package_version})")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "staircase scan library: headers, static library, CMake and pkg-config files
The headers of the C++20 library behind the staircase program, its static
library and the link to its shared library: a reader of signed 64-bit
integers that follows std::istream exactly, the staircase scan, and the count
of a whole input. Use it with find_package(staircase) and staircase::staircase
(static) or staircase::shared in CMake, or with pkg-config --cflags --libs
staircase (shared).")

# python3-staircase, where the Python module is built.
if(STAIRCASE_PYTHON_MODULE)
  include(${PROJECT_SOURCE_DIR}/python/package.cmake)
endif()

include(CPack)
