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
  target_link_libraries(staircase-choices PRIVATE ${staircase_plain})
  staircase_target(staircase-choices PLAIN)
  add_test(NAME choices-on-emulated-x86-64
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/choices_emulated.sh
                   ${STAIRCASE_QEMU_X86_64} $<TARGET_FILE:staircase-choices>)
endif()

# The ABI check: the shared library as the libstaircase3 package ships it, with the debug
# information of its -dbgsym package, against the dump of its SONAME in abi/ (scripts/abi-dump
# makes that from the package too). It fails on an ABI change under the same SONAME, unless the
# change only adds; a new major version (project(VERSION)) brings a new SOVERSION. The packages
# come from the debian-packages test, which keeps what it extracted for this one.
find_program(STAIRCASE_ABIDIFF abidiff)
if(NOT staircase_packages_tested)
  staircase_skipped_test(abi-check "the Debian packages are not built here (debian-packages: ${staircase_packages_reason})")
elseif(NOT STAIRCASE_ABIDIFF)
  staircase_skipped_test(abi-check "abidiff not found (Debian package abigail-tools)")
elseif(NOT CMAKE_READELF)
  staircase_skipped_test(abi-check "readelf not found (Debian package binutils)")
else()
  add_test(NAME abi-check
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/abi_check.sh ${STAIRCASE_ABIDIFF}
                   ${CMAKE_READELF} ${staircase_packaged_root} ${PROJECT_SOURCE_DIR}/abi)
  set_tests_properties(abi-check PROPERTIES FIXTURES_REQUIRED staircase-packages)
endif()

# A caller's mistakes, as the compiler and the linker take them: a dropped result of a read does
# not build with -Werror, and a program built against another major version's declarations
# does not link (the inline namespace staircase::v3 of api.hpp).
set(staircase_face_compile bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/face_compile_test.sh)
set(staircase_face_arguments
    ${CMAKE_CURRENT_SOURCE_DIR}/face ${CMAKE_CXX_COMPILER} "flags=${staircase_snippet_flags}"
    "link-flags=${staircase_consumer_link_flags}" ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_BINARY_DIR}/include -- $<TARGET_FILE:staircase> ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME face-nodiscard-reads COMMAND ${staircase_face_compile} nodiscard
                                           ${staircase_face_arguments})
add_test(NAME face-other-major-fails-to-link COMMAND ${staircase_face_compile} other-major
                                                     ${staircase_face_arguments})

# A threads argument that a bool cannot become: the call with an integer compiles and counts, the
# same call with `true` fails to compile (built only by its test).
add_executable(staircase-face-threads face_threads.cpp)
target_link_libraries(staircase-face-threads PRIVATE staircase::staircase)
staircase_target(staircase-face-threads)
add_test(NAME face-threads-from-integers COMMAND staircase-face-threads)
# The compiler on the source alone, so that no target (and no lint) takes the failing form; the
# same command without the bool compiles, so that the failure is the bool's.
set(staircase_face_compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}/include
                           -I${PROJECT_BINARY_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/face_threads.cpp)
add_test(NAME face-threads-compile-alone COMMAND ${staircase_face_compile})
add_test(NAME face-threads-refuse-a-bool COMMAND ${staircase_face_compile} -DSTAIRCASE_FACE_BOOL_THREADS)
set_tests_properties(face-threads-refuse-a-bool PROPERTIES WILL_FAIL ON)
