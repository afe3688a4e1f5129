# Install rules: the program, its manual, the library with its headers, and a CMake package so
# that other projects can find_package(staircase) and link staircase::staircase.
include(CMakePackageConfigHelpers)

set(STAIRCASE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/staircase
    CACHE STRING "Where the CMake package files go, below the prefix")

install(TARGETS staircase-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(
  TARGETS staircase
  EXPORT staircaseTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/staircase.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(
  EXPORT staircaseTargets
  NAMESPACE staircase::
  DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/staircaseConfig.cmake.in ${PROJECT_BINARY_DIR}/staircaseConfig.cmake
  INSTALL_DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/staircaseConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/staircaseConfig.cmake
              ${PROJECT_BINARY_DIR}/staircaseConfigVersion.cmake
        DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR})
