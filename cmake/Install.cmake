# What `cmake --install` puts where (prefix and DESTDIR honoured): the two
# programs (and the render tool's modules for --play and --catalogue in
# lib/zingbat, tools/CMakeLists.txt), their man pages, the bash completions
# of both, the icon, and the documents: the README, the documents it links to (docs/),
# the licence and the changelog. Nothing else: the subsystem libraries and the
# tests stay in the build tree.
#
# The Debian package (debian/rules) installs the same with ZB_DEBIAN_DOCS on:
# the licence and the changelog then come in Debian's forms from debian/
# (copyright, changelog.gz), and the README links to those.
include(GNUInstallDirs)

option(ZB_DEBIAN_DOCS "The documents in a Debian package's layout (debian/rules)" OFF)

set(man_pages ${PROJECT_SOURCE_DIR}/man/zingbat.1 ${PROJECT_SOURCE_DIR}/man/zingbat-render.1)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/zingbat)
set(completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(TARGETS zingbat zingbat-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/src/zingbat.bash-completion
        DESTINATION ${completions} RENAME zingbat COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/tools/render/zingbat-render.bash-completion
        DESTINATION ${completions} RENAME zingbat-render COMPONENT programs)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)

# The icon the desktop's mixer shows beside the stream (its name is
# stream_identity.h's kIconName): the web edition's own drawing, as it is,
# and a 48-pixel PNG of it for the icon themes' readers that take no SVG.
find_program(ZB_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/src/host/web/page/favicon.svg)
set(icon_png ${CMAKE_BINARY_DIR}/icons/zingbat-48.png)
add_custom_command(OUTPUT ${icon_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
  COMMAND ${ZB_RSVG_CONVERT} -w 48 -h 48 -o ${icon_png} ${icon_svg}
  DEPENDS ${icon_svg} VERBATIM)
add_custom_target(zb_icon ALL DEPENDS ${icon_png})
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icon_svg} DESTINATION ${icons}/scalable/apps RENAME zingbat.svg
        COMPONENT programs)
install(FILES ${icon_png} DESTINATION ${icons}/48x48/apps RENAME zingbat.png COMPONENT programs)

# The README and the trace reference, with their links made to fit where
# they are installed (cmake/InstalledDoc.cmake).
set(installed ${CMAKE_BINARY_DIR}/installed-docs)
set(outputs "")
foreach(doc README.md docs/RENDER.md)
  add_custom_command(OUTPUT ${installed}/${doc}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${doc} -DOUT=${installed}/${doc}
            -DDEBIAN=${ZB_DEBIAN_DOCS} -P ${PROJECT_SOURCE_DIR}/cmake/InstalledDoc.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc} ${PROJECT_SOURCE_DIR}/cmake/InstalledDoc.cmake
    VERBATIM)
  list(APPEND outputs ${installed}/${doc})
endforeach()
add_custom_target(zb_installed_docs ALL DEPENDS ${outputs})
# Everything this file installs, and no test: what ./run builds, so that
# its build installs as the README says.
add_custom_target(zb_installable)
add_dependencies(zb_installable zingbat zingbat-render zb_installed_docs zb_icon)
install(FILES ${installed}/README.md DESTINATION ${docdir} COMPONENT docs)
install(FILES ${installed}/docs/RENDER.md ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md
              ${PROJECT_SOURCE_DIR}/docs/PERFORMANCE.md
        DESTINATION ${docdir}/docs COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/images/sound-36.png DESTINATION ${docdir}/docs/images
        COMPONENT docs)
if(NOT ZB_DEBIAN_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${docdir} COMPONENT docs)
endif()
