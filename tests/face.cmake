# The library's face: the version, the checked choices of kernel and scan, the empty staircase
# and the opt-in sink header, as a caller sees them.
add_executable(staircase-face-tests face_test.cpp)
target_link_libraries(staircase-face-tests PRIVATE staircase::staircase staircase-test-support
                                                   GTest::gtest_main)
target_compile_definitions(
  staircase-face-tests
  PRIVATE STAIRCASE_PROJECT_VERSION="${PROJECT_VERSION}"
          STAIRCASE_PROJECT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
          STAIRCASE_PROJECT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
          STAIRCASE_PROJECT_VERSION_PATCH=${PROJECT_VERSION_PATCH})
# The version header also as it is made at a version whose three numbers all differ, 7.8.9, so
# that a number made from another part of the version shows.
function(staircase_version_header_at major minor patch header)
  set(PROJECT_VERSION_MAJOR ${major})
  set(PROJECT_VERSION_MINOR ${minor})
  set(PROJECT_VERSION_PATCH ${patch})
  set(PROJECT_VERSION ${major}.${minor}.${patch})
  configure_file(${PROJECT_SOURCE_DIR}/include/staircase/version.hpp.in ${header} @ONLY)
endfunction()
staircase_version_header_at(7 8 9 ${CMAKE_CURRENT_BINARY_DIR}/version-7.8.9/version_at_7_8_9.hpp)
target_sources(staircase-face-tests PRIVATE version_header_test.cpp)
target_include_directories(staircase-face-tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version-7.8.9)
staircase_target(staircase-face-tests)
gtest_discover_tests(staircase-face-tests DISCOVERY_TIMEOUT 60)

# Every kernel and scan named in turn on processors that lack some, emulated: each is refused
# there, never taken to end in SIGILL. The program links the plain library: the sanitizers do
# not run under qemu-user.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  staircase_skipped_test(choices-on-emulated-x86-64 "not a 64-bit x86 build")
elseif(CMAKE_CROSSCOMPILING)
  staircase_skipped_test(choices-on-emulated-x86-64 "cross-compiled")
elseif(NOT STAIRCASE_QEMU_X86_64)
  staircase_skipped_test(choices-on-emulated-x86-64
                         "qemu-x86_64 not found (Debian package qemu-user)")
else()
  add_executable(staircase-choices choices.cpp)
  target_link_libraries(staircase-choices PRIVATE staircase-plain)
  staircase_target(staircase-choices PLAIN)
  add_test(NAME choices-on-emulated-x86-64
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/choices_emulated.sh
                   ${STAIRCASE_QEMU_X86_64} $<TARGET_FILE:staircase-choices>)
endif()

# The ABI check: the shared library, built as its dumps in abi/ are made (scripts/abi-dump),
# against the dump of its SONAME. It fails on an ABI change under the same SONAME, unless the
# change only adds; a new major version (project(VERSION)) brings a new SOVERSION, and its dump
# is made at the release.
find_program(STAIRCASE_ABIDIFF abidiff)
if(CMAKE_CROSSCOMPILING)
  staircase_skipped_test(abi-check "cross-compiled: the dumps in abi/ are of the x86-64 library")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  staircase_skipped_test(abi-check "not a 64-bit x86 build: the dumps in abi/ are of the x86-64 library")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Clang names types otherwise in its debug information ("long" for GCC's "long int"), which
  # abidiff reports as changes of every function that takes them.
  staircase_skipped_test(abi-check "the dumps in abi/ are made with GCC, and ${CMAKE_CXX_COMPILER_ID} names types otherwise in its debug information")
elseif(NOT STAIRCASE_ABIDIFF)
  staircase_skipped_test(abi-check "abidiff not found (Debian package abigail-tools)")
elseif(NOT CMAKE_READELF)
  staircase_skipped_test(abi-check "readelf not found (Debian package binutils)")
else()
  # Optimised as released, with the debug information abidiff reads, and no path of this tree.
  staircase_library(staircase-abi TYPE SHARED PLAIN)
  set_target_properties(
    staircase-abi
    PROPERTIES OUTPUT_NAME staircase
               VERSION ${PROJECT_VERSION}
               SOVERSION ${PROJECT_VERSION_MAJOR}
               LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/abi)
  target_compile_options(staircase-abi PRIVATE -O2 -g -DNDEBUG
                                               -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
  add_test(NAME abi-check
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/abi_check.sh ${STAIRCASE_ABIDIFF}
                   ${CMAKE_READELF} $<TARGET_FILE:staircase-abi> ${PROJECT_SOURCE_DIR}/abi)
endif()
