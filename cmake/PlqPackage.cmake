# Install rules and the Debian package (scripts/package): the program in its own folder under
# /opt, where it keeps its INI, cache and logs beside itself, with /usr/bin/plq pointing at it.
set(PLQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PLQ_PROGRAM_DIR opt/kalvora/plq)
set(PLQ_STAGE ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PLQ_STAGE})

install(TARGETS plq RUNTIME DESTINATION ${PLQ_PROGRAM_DIR})
# Across top-level folders a link is absolute.
file(CREATE_LINK /${PLQ_PROGRAM_DIR}/plq ${PLQ_STAGE}/plq SYMBOLIC)
install(FILES ${PLQ_STAGE}/plq DESTINATION usr/bin)
# The vendor's tool, for the source that a site keeps itself; its manual page is below.
install(TARGETS plq-publish RUNTIME DESTINATION usr/bin)

# Manual pages and changelog, compressed as Debian wants them (no name or time in the header).
# Each page has one source per language: NAME.1 is English, the default; NAME.hu.1 is
# Hungarian and goes to the Hungarian manual folder under the same name (man -L hu NAME).
string(TIMESTAMP PLQ_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PLQ_DOCS changelog)
foreach(page plq plq-publish)
  foreach(lang en hu)
    set(source ${page}.1)
    set(folder man1)
    if(NOT lang STREQUAL en)
      set(source ${page}.${lang}.1)
      set(folder ${lang}/man1)
    endif()
    configure_file(${PLQ_PACKAGING}/${source} ${PLQ_STAGE}/${folder}/${page}.1 @ONLY)
    list(APPEND PLQ_DOCS ${folder}/${page}.1)
    install(FILES ${PLQ_STAGE}/${folder}/${page}.1.gz DESTINATION usr/share/man/${folder})
  endforeach()
endforeach()
configure_file(${PLQ_PACKAGING}/changelog.in ${PLQ_STAGE}/changelog @ONLY)
set(PLQ_DOC_OUTPUTS)
foreach(doc ${PLQ_DOCS})
  add_custom_command(OUTPUT ${PLQ_STAGE}/${doc}.gz
    COMMAND gzip -9nkf ${PLQ_STAGE}/${doc}
    DEPENDS ${PLQ_STAGE}/${doc} VERBATIM)
  list(APPEND PLQ_DOC_OUTPUTS ${PLQ_STAGE}/${doc}.gz)
endforeach()
add_custom_target(plq_docs ALL DEPENDS ${PLQ_DOC_OUTPUTS})
install(FILES ${PLQ_STAGE}/changelog.gz ${PLQ_PACKAGING}/copyright DESTINATION usr/share/doc/plq)
install(FILES ${PLQ_PACKAGING}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME plq)

install(FILES ${PLQ_PACKAGING}/plq.desktop DESTINATION usr/share/applications)
install(FILES ${PLQ_PACKAGING}/plq.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
install(FILES ${PLQ_PACKAGING}/plq-update.service ${PLQ_PACKAGING}/plq-update.timer
        DESTINATION lib/systemd/system)
install(FILES ${PLQ_PACKAGING}/plq.sysusers DESTINATION usr/lib/sysusers.d RENAME plq.conf)
# The service's options, a commented conffile; completion of both programs' options.
install(FILES ${PLQ_PACKAGING}/default DESTINATION etc/default RENAME plq)
install(FILES ${PLQ_PACKAGING}/completion/plq ${PLQ_PACKAGING}/completion/plq-publish
        DESTINATION usr/share/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plq)
set(CPACK_PACKAGE_VERSION ${PLQ_VERSION})
set(CPACK_PACKAGE_CONTACT "Kalvora <support@kalvora.hu>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updater of Kalvora HR installations")
# The synopsis above is the first line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "plq brings a Kalvora HR installation up to date from the vendor's update
server or a folder: it downloads the modules that apply to the installation,
carries out their scripts with the program files backed up, and records what
was installed. It is a wizard window, or runs unattended from a nightly
systemd timer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window's platform plugin and
# Qt's own Hungarian texts (the folder dialog, the standard buttons).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The window libraries of the wizard module, which the program loads only for a window.
file(GENERATE OUTPUT ${PLQ_STAGE}/wizard-module.cmake
     CONTENT "set(PLQ_WIZARD_MODULE_FILE \"$<TARGET_FILE:plq_wizard>\")\n")
set(CPACK_PLQ_STAGE ${PLQ_STAGE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PlqPackageDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PLQ_PACKAGING}/postinst ${PLQ_PACKAGING}/prerm
    ${PLQ_PACKAGING}/postrm ${PLQ_PACKAGING}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
