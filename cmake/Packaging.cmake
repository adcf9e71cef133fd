# The manual page and the Debian package. `make package` runs cpack in the
# main build directory over what the build already made: the package is the
# install tree of this build, stripped, with its dependencies read from the
# binaries by dpkg-shlibdeps.
include(GNUInstallDirs)

# The page carries the version and the release date; Debian installs pages
# compressed, with no time stamp in the gzip header so that builds repeat.
configure_file(${CMAKE_SOURCE_DIR}/docs/cartly.1 ${CMAKE_BINARY_DIR}/docs/cartly.1 @ONLY)
set(CARTLY_MANPAGE_GZ ${CMAKE_BINARY_DIR}/docs/cartly.1.gz)
add_custom_command(OUTPUT ${CARTLY_MANPAGE_GZ}
                   COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/docs/cartly.1
                   DEPENDS ${CMAKE_BINARY_DIR}/docs/cartly.1
                   COMMENT "Compressing the manual page")
add_custom_target(cartly_manpage ALL DEPENDS ${CARTLY_MANPAGE_GZ})
install(FILES ${CARTLY_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cartly)
set(CPACK_PACKAGE_VENDOR "The Cartly developers")
set(CPACK_PACKAGE_CONTACT "The Cartly developers <cartly@cartly.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${CARTLY_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mealie shopping lists on the desktop, online or offline")
# One quoted argument: a list would lose the text's semicolons.
set(CPACK_PACKAGE_DESCRIPTION "\
Cartly keeps the shopping lists of a Mealie server usable with or without
the network. Its window shows the lists and the items of one list as check
boxes; every change is stored locally and queued first, and merged into the
server's copy in the background. A command line prints every list or the
items of one list.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
