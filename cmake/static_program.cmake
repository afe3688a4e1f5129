# Most of a short run of a dynamically linked program is the dynamic loader's work; a static
# PIE starts as fast as a static program and keeps address-space randomisation. Where the
# toolchain cannot link one, the C++ runtime alone is linked in, which saves most of it.
include(CheckCXXSourceCompiles)

function(staircase_link_statically target)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" STAIRCASE_HAVE_STATIC_PIE)
  if(STAIRCASE_HAVE_STATIC_PIE)
    # Every object in the program must be position independent, the library's too.
    set_target_properties(${target} staircase PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    message(STATUS "No static PIE with this toolchain: linking the C++ runtime statically")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
