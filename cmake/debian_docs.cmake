# The documents of the Debian packages: in each package's folder below share/doc, a
# machine-readable copyright file made from LICENSE and the gzipped changelogs; and the lintian
# overrides of the program's package.

# copyright: the MIT licence is "Expat" in Debian's names; its text is indented by one space,
# with " ." for an empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE staircase_license)
string(FIND "${staircase_license}" "Permission is hereby granted" staircase_grant)
string(SUBSTRING "${staircase_license}" ${staircase_grant} -1 staircase_license)
string(STRIP "${staircase_license}" staircase_license)
string(REPLACE "\n\n" "\n.\n" staircase_license "${staircase_license}")
string(REPLACE "\n" "\n " staircase_license "${staircase_license}")
file(
  WRITE ${PROJECT_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: staircase\n\n"
  "Files: *\n"
  "Copyright: 2026 the staircase authors\n"
  "License: Expat\n"
  " ${staircase_license}\n")

# The day of the week of YYYY-MM-DD, for the Debian changelog's RFC 5322 date (Zeller's
# congruence).
function(staircase_rfc5322_date date out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${date}")
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(z_month ${month})
  set(z_year ${year})
  if(month LESS 3)
    math(EXPR z_month "${month} + 12")
    math(EXPR z_year "${year} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${z_month} + 1)) / 5 + ${z_year} % 100 + (${z_year} % 100) / 4 \
                     + (${z_year} / 100) / 4 + 5 * (${z_year} / 100)) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} day_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${day_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# changelog.gz is the project's own CHANGELOG.md; changelog.Debian.gz, in Debian's format, says
# what this packaging of the version is.
# A version not yet released is packaged for the distribution UNRELEASED, as Debian marks a
# changelog entry not yet uploaded, on the day of the build (SOURCE_DATE_EPOCH's, where set).
if(STAIRCASE_RELEASE_DATE STREQUAL "unreleased")
  string(TIMESTAMP staircase_package_date "%Y-%m-%d" UTC)
  set(staircase_distribution UNRELEASED)
else()
  set(staircase_package_date ${STAIRCASE_RELEASE_DATE})
  set(staircase_distribution unstable)
endif()
staircase_rfc5322_date(${staircase_package_date} staircase_stamp)
file(
  WRITE ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  "staircase (${PROJECT_VERSION}-${STAIRCASE_DEBIAN_REVISION}) ${staircase_distribution}; urgency=medium\n\n"
  "  * Package of staircase ${PROJECT_VERSION}; its changes are in changelog.gz.\n\n"
  " -- ${STAIRCASE_MAINTAINER}  ${staircase_stamp}\n")
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/debian/changelog COPYONLY)

if(NOT STAIRCASE_GZIP)
  message(FATAL_ERROR "STAIRCASE_DEBIAN_DOCS needs gzip (Debian package gzip)")
endif()
foreach(name IN ITEMS changelog changelog.Debian)
  staircase_gzip(${PROJECT_BINARY_DIR}/debian/${name})
  list(APPEND staircase_debian_changelogs ${PROJECT_BINARY_DIR}/debian/${name}.gz)
endforeach()
add_custom_target(staircase-debian-changelogs ALL DEPENDS ${staircase_debian_changelogs})

# Each package's component and name.
set(staircase_doc_packages program:staircase development:staircase-dev)
if(staircase_shared)
  list(APPEND staircase_doc_packages library:libstaircase${PROJECT_VERSION_MAJOR})
endif()
foreach(component_package IN LISTS staircase_doc_packages)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${staircase_debian_changelogs}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
# python3-staircase's, where the Python module is built.
if(STAIRCASE_PYTHON_MODULE)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${staircase_debian_changelogs}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-staircase COMPONENT python)
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME staircase
        COMPONENT program)
