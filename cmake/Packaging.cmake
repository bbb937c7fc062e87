# What the Debian package installs, and the package itself (`make package`).
#
# CPack builds the .deb because CMake already knows every target and where it
# goes: the package is the same install rules, and CPACK_DEBIAN_PACKAGE_SHLIBDEPS
# asks dpkg-shlibdeps for the libraries' packages instead of a hand-kept list.
# The layout is the checkout's, under <prefix>/share/quillora, so the local
# backend's --root means the same in both.
include(GNUInstallDirs)

set(QUILLORA_SHARE ${CMAKE_INSTALL_DATADIR}/quillora)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

install(PROGRAMS $<TARGET_FILE:quillora-sidebar-lab> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillora)
# CPack strips installed targets only; the host is installed under another name.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillora\" COMMAND_ERROR_IS_FATAL ANY)")
install(TARGETS quillora-backend RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillora)
install(FILES ${CMAKE_SOURCE_DIR}/backend/server/sql/bootstrap.sql DESTINATION ${QUILLORA_SHARE}/backend/server/sql)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/backend/supabase/migrations DESTINATION ${QUILLORA_SHARE}/backend/supabase
        FILES_MATCHING PATTERN "*.sql")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/student/dist/ DESTINATION ${QUILLORA_SHARE}/student/dist)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/dist/ DESTINATION ${QUILLORA_SHARE}/dist PATTERN report-fonts EXCLUDE)

# The report fonts come from Debian's font packages: links to their files, and
# those packages as dependencies, both read from the UI's font catalogue.
file(READ ${CMAKE_SOURCE_DIR}/ui/lab/report/fonts/catalogue.ts FONT_CATALOGUE)
string(REGEX MATCHALL "file: '[^']+',[^}]*source: '[^']+',[^}]*debianPackage: '[^']+'" FONT_ENTRIES
             "${FONT_CATALOGUE}")
set(FONT_PACKAGES)
foreach(entry IN LISTS FONT_ENTRIES)
  string(REGEX MATCH "file: '([^']+)'" _ "${entry}")
  set(font_file ${CMAKE_MATCH_1})
  string(REGEX MATCH "source: '([^']+)'" _ "${entry}")
  set(font_source ${CMAKE_MATCH_1})
  string(REGEX MATCH "debianPackage: '([^']+)'" _ "${entry}")
  list(APPEND FONT_PACKAGES ${CMAKE_MATCH_1})
  file(RELATIVE_PATH font_link /usr/share/quillora/dist/report-fonts ${font_source})
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLORA_SHARE}/dist/report-fonts\")
file(CREATE_LINK \"${font_link}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLORA_SHARE}/dist/report-fonts/${font_file}\" SYMBOLIC)")
endforeach()
list(REMOVE_DUPLICATES FONT_PACKAGES)
if(NOT FONT_PACKAGES)
  message(FATAL_ERROR "no report fonts found in ui/lab/report/fonts/catalogue.ts")
endif()

# Desktop entry, icons at the freedesktop sizes, AppStream metainfo, manual page, documents.
install(FILES ${PACKAGING_DIR}/quillora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon 32x32:32x32 128x128:128x128 128x128@2x:256x256)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 icon_file)
  list(GET icon 1 icon_size)
  install(FILES ${CMAKE_SOURCE_DIR}/host/icons/${icon_file}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_size}/apps
          RENAME quillora.png)
endforeach()
configure_file(${PACKAGING_DIR}/app.quillora.Quillora.metainfo.xml ${PACKAGING_OUT}/app.quillora.Quillora.metainfo.xml @ONLY)
install(FILES ${PACKAGING_OUT}/app.quillora.Quillora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian keeps manual pages and changelogs compressed, without a time stamp (-n).
configure_file(${PACKAGING_DIR}/quillora.1 ${PACKAGING_OUT}/quillora.1 @ONLY)
configure_file(${PACKAGING_DIR}/changelog ${PACKAGING_OUT}/changelog @ONLY)
foreach(doc quillora.1 changelog)
  add_custom_command(OUTPUT ${PACKAGING_OUT}/${doc}.gz COMMAND gzip -9nf -k ${PACKAGING_OUT}/${doc}
                     DEPENDS ${PACKAGING_OUT}/${doc} VERBATIM)
endforeach()
add_custom_target(package-docs DEPENDS ${PACKAGING_OUT}/quillora.1.gz ${PACKAGING_OUT}/changelog.gz)
install(FILES ${PACKAGING_OUT}/quillora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_OUT}/changelog.gz ${PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quillora)

# ---------------------------------------------------------------- the package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quillora_<version>_<arch>.deb
set(CPACK_PACKAGE_CONTACT "Quillora maintainers <maintainers@quillora.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live questions and answers in class")
# The extended description below the summary; CPack indents its lines and
# marks the empty ones as paragraph breaks.
set(CPACK_PACKAGE_DESCRIPTION "Quillora is a desktop companion for teachers who run live question-and-answer
sessions in class. Students join from their phones with a class code or a QR
code; their questions, votes, reactions and poll answers reach the teacher's
desktop in real time, and a report of all the questions is kept after class.

The class database runs on the teacher's computer: a PostgreSQL cluster of
the user's own and a local server, started with the program.

Removing or purging this package keeps every user's classes, which live under
the home folder in ~/.local/share/quillora; delete that folder to remove them.
")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillora.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no shared library names: the web engine's helper process and the
# display plugins Qt loads at run time, the PostgreSQL programs the host runs,
# and the report fonts.
list(JOIN FONT_PACKAGES ", " FONT_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins, postgresql-15, ${FONT_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
