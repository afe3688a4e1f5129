# Debian packages with CPack, one a component: `staircase` (the program and its manual) and
# `staircase-dev` (the library, its headers, the CMake package and the pkg-config file).
# `cmake --workflow --preset package` writes them into build/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME staircase)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the staircase authors")
set(CPACK_PACKAGE_CONTACT "${STAIRCASE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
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

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME staircase-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "staircase scan library: headers, static library, CMake and pkg-config files
The C++20 library behind the staircase program: a reader of signed 64-bit
integers that follows std::istream exactly, the staircase scan, and the count
of a whole input. Use it with find_package(staircase) and staircase::staircase
in CMake, or with pkg-config --cflags --libs staircase.")

# python3-staircase, where the Python module is built.
if(STAIRCASE_PYTHON_MODULE)
  include(${PROJECT_SOURCE_DIR}/python/package.cmake)
endif()

include(CPack)
