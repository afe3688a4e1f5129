# Install rules, in the components that the Debian packages follow: `program` (the program and
# its manual), `library` (the shared library, libstaircase.so.MAJOR, where it is built) and
# `development` (the headers, the static library, the shared library's namelink
# libstaircase.so, the CMake package and the pkg-config file). Other projects then
# find_package(staircase) and link staircase::staircase, or ask pkg-config for staircase.
include(CMakePackageConfigHelpers)

set(STAIRCASE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/staircase
    CACHE STRING "Where the CMake package files go, below the prefix")
set(STAIRCASE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Where the pkg-config file goes, below the prefix")

install(TARGETS staircase-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${staircase_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(
  TARGETS staircase
  EXPORT staircaseTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET staircase-shared)
  install(
    TARGETS staircase-shared
    EXPORT staircaseTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
endif()

install(
  EXPORT staircaseTargets
  NAMESPACE staircase::
  DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/staircaseConfig.cmake.in ${PROJECT_BINARY_DIR}/staircaseConfig.cmake
  INSTALL_DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/staircaseConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/staircaseConfig.cmake
              ${PROJECT_BINARY_DIR}/staircaseConfigVersion.cmake
        DESTINATION ${STAIRCASE_INSTALL_CMAKEDIR}
        COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so that the installed tree can
# move.
file(RELATIVE_PATH staircase_pc_to_prefix
     ${CMAKE_INSTALL_PREFIX}/${STAIRCASE_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" staircase_pc_to_prefix "${staircase_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/staircase.pc.in ${PROJECT_BINARY_DIR}/staircase.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/staircase.pc DESTINATION ${STAIRCASE_INSTALL_PKGCONFIGDIR}
        COMPONENT development)

# The licence and the changelog: as they are into the documentation folder, with the program,
# or in Debian's form (a machine-readable copyright file, a gzipped changelog) into each Debian
# package's own folder.
if(STAIRCASE_DEBIAN_DOCS)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
endif()
