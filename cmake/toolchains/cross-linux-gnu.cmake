# Cross-compiles with Debian's cross toolchain for STAIRCASE_TARGET (a triple such as
# aarch64-linux-gnu or s390x-linux-gnu, set by the preset) and runs what it builds under
# qemu-user, with the toolchain's own libraries as the emulated root.
if(NOT STAIRCASE_TARGET)
  message(FATAL_ERROR "Set STAIRCASE_TARGET to the target triple, such as aarch64-linux-gnu")
endif()
# Try-compile projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STAIRCASE_TARGET)
string(REGEX MATCH "^[^-]+" staircase_target_processor "${STAIRCASE_TARGET}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${staircase_target_processor})
set(CMAKE_C_COMPILER ${STAIRCASE_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${STAIRCASE_TARGET}-g++)

# The target's libraries: where the cross compiler finds its C library.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
  OUTPUT_VARIABLE staircase_target_libc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(staircase_target_libc "${staircase_target_libc}" REALPATH)
get_filename_component(staircase_target_root "${staircase_target_libc}" DIRECTORY)
get_filename_component(staircase_target_root "${staircase_target_root}" DIRECTORY)

set(CMAKE_FIND_ROOT_PATH ${staircase_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${staircase_target_processor} -L ${staircase_target_root})
