# What `cmake --install` puts where (prefix and DESTDIR honoured): the two
# programs, their man pages, the render tool's bash completion, and the
# README, licence and changelog. Nothing else: the subsystem libraries and
# the tests stay in the build tree.
#
# ZB_DEBIAN_LAYOUT (scripts/package.sh sets it) lays the same files out as
# a Debian package wants them: man pages gzip -9n'd, the licence as a
# machine-readable copyright file, the changelog in Debian's form, and
# every document but the copyright gzip -9n'd.
include(GNUInstallDirs)

option(ZB_DEBIAN_LAYOUT "Install as the Debian package wants (scripts/package.sh)" OFF)
set(ZB_PACKAGE_MAINTAINER "ZINGBAT developers <zingbat@packages.invalid>"
    CACHE STRING "The Debian package's maintainer, NAME <ADDRESS>")

install(TARGETS zingbat zingbat-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/render/zingbat-render.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zingbat-render)

set(zb_man_pages ${PROJECT_SOURCE_DIR}/man/zingbat.1 ${PROJECT_SOURCE_DIR}/man/zingbat-render.1)
set(zb_mandir ${CMAKE_INSTALL_MANDIR}/man1)
set(zb_docdir ${CMAKE_INSTALL_DATADIR}/doc/zingbat)

if(NOT ZB_DEBIAN_LAYOUT)
  install(FILES ${zb_man_pages} DESTINATION ${zb_mandir})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${zb_docdir})
  return()
endif()

set(deb ${CMAKE_BINARY_DIR}/debian-files)
set(outputs "")
foreach(doc ${zb_man_pages} ${PROJECT_SOURCE_DIR}/README.md)
  get_filename_component(name ${doc} NAME)
  # -n: no name or time stamp in the gzip header, so the package is the
  # same from every build.
  add_custom_command(OUTPUT ${deb}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deb}
    COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" sh ${doc} ${deb}/${name}.gz
    DEPENDS ${doc} VERBATIM)
  list(APPEND outputs ${deb}/${name}.gz)
endforeach()
add_custom_command(OUTPUT ${deb}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb}
  COMMAND sh -c "\"$1\" \"$2\" zingbat \"$3\" | gzip -9n >\"$4\""
          sh ${PROJECT_SOURCE_DIR}/scripts/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${ZB_PACKAGE_MAINTAINER} ${deb}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/scripts/debian-changelog
  VERBATIM)
add_custom_command(OUTPUT ${deb}/copyright
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb}
  COMMAND sh -c "\"$1\" \"$2\" >\"$3\"" sh ${PROJECT_SOURCE_DIR}/scripts/debian-copyright
          ${PROJECT_SOURCE_DIR}/LICENSE ${deb}/copyright
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/scripts/debian-copyright
  VERBATIM)
list(APPEND outputs ${deb}/changelog.gz ${deb}/copyright)
add_custom_target(zb_debian_files ALL DEPENDS ${outputs})

install(FILES ${deb}/zingbat.1.gz ${deb}/zingbat-render.1.gz DESTINATION ${zb_mandir})
install(FILES ${deb}/README.md.gz ${deb}/copyright ${deb}/changelog.gz DESTINATION ${zb_docdir})
