# Most of a short run of a dynamically linked program is the dynamic loader's work; a static
# PIE starts as fast as a static program and keeps address-space randomisation. Where the
# toolchain cannot link one, the C++ runtime alone is linked in, which saves most of it.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("int main() { return 0; }" STAIRCASE_HAVE_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# Links `program` statically; every object in a static PIE must be position independent, so
# the libraries named after it are built so too.
function(staircase_link_statically program)
  if(STAIRCASE_HAVE_STATIC_PIE)
    set_target_properties(${program} ${ARGN} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${program} PRIVATE -static-pie)
  else()
    message(STATUS "No static PIE with this toolchain: linking the C++ runtime statically")
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
