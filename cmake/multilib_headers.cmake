# A 32-bit x86 build on a 64-bit Debian system finds the kernel's asm/ headers through the link
# /usr/include/asm that the gcc-multilib package makes. That package cannot be installed beside
# Debian's cross compilers (it conflicts with them), so where the link is missing, one in the
# build tree stands in for it: the x86 asm headers serve both word sizes.
include(CheckIncludeFileCXX)
check_include_file_cxx(asm/errno.h STAIRCASE_HAVE_ASM_HEADERS)
if(NOT STAIRCASE_HAVE_ASM_HEADERS)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
    OUTPUT_VARIABLE staircase_host_multiarch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  # -m32 prints the 32-bit name; the headers live under the 64-bit one.
  string(REPLACE "i386" "x86_64" staircase_host_multiarch "${staircase_host_multiarch}")
  set(staircase_asm_headers /usr/include/${staircase_host_multiarch}/asm)
  if(EXISTS ${staircase_asm_headers})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/multilib-include)
    file(CREATE_LINK ${staircase_asm_headers} ${PROJECT_BINARY_DIR}/multilib-include/asm SYMBOLIC)
    include_directories(SYSTEM ${PROJECT_BINARY_DIR}/multilib-include)
    message(STATUS "asm/ headers taken from ${staircase_asm_headers}")
  endif()
endif()
