# What `cmake --install` puts where (prefix and DESTDIR honoured): the two
# programs (and the render tool's modules for --play and --catalogue in
# lib/zingbat, tools/CMakeLists.txt), their man pages, the render tool's bash
# completion, and the README, licence and changelog. Nothing else: the subsystem
# libraries and the tests stay in the build tree.
#
# The Debian package (cmake/Packaging.cmake) takes the programs and the
# completion as they are, and the documents in the form Debian wants them,
# from a component of their own that a plain install leaves out: man pages
# and README gzip -9n'd, the licence as a machine-readable copyright file,
# the changelog in Debian's form.
include(GNUInstallDirs)

set(ZB_PACKAGE_MAINTAINER "ZINGBAT developers <zingbat@packages.invalid>"
    CACHE STRING "The Debian package's maintainer, NAME <ADDRESS>")

set(man_pages ${PROJECT_SOURCE_DIR}/man/zingbat.1 ${PROJECT_SOURCE_DIR}/man/zingbat-render.1)
set(mandir ${CMAKE_INSTALL_MANDIR}/man1)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/zingbat)

install(TARGETS zingbat zingbat-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/tools/render/zingbat-render.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zingbat-render COMPONENT programs)
install(FILES ${man_pages} DESTINATION ${mandir} COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${docdir} COMPONENT docs)

# The Debian forms, made with every build (they take milliseconds).
set(deb ${CMAKE_BINARY_DIR}/debian-files)
set(outputs "")
foreach(doc ${man_pages} ${PROJECT_SOURCE_DIR}/README.md)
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

install(FILES ${deb}/zingbat.1.gz ${deb}/zingbat-render.1.gz DESTINATION ${mandir}
        COMPONENT debian-docs EXCLUDE_FROM_ALL)
install(FILES ${deb}/README.md.gz ${deb}/copyright ${deb}/changelog.gz DESTINATION ${docdir}
        COMPONENT debian-docs EXCLUDE_FROM_ALL)
# What Debian's own packaging strips besides the symbols: the compiler's
# version notes.
install(CODE "
  foreach(file ${CMAKE_INSTALL_BINDIR}/zingbat ${CMAKE_INSTALL_BINDIR}/zingbat-render
               lib/zingbat/zingbat-render-device.so lib/zingbat/zingbat-render-catalogue.so)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()" COMPONENT debian-docs EXCLUDE_FROM_ALL)
