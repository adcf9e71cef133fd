# The files a distribution checks, checked with its own tools: the desktop
# entry, the AppStream metainfo and the manual page as the build writes them;
# then the Debian package, built by cpack over this finished build (ctest runs
# after the build) and run from where it unpacks.
if(NOT CARTLY_TSAN)
  set(checks ${CMAKE_SOURCE_DIR}/tests/packaging)
  add_test(NAME packaging_desktop_entry
           COMMAND ${checks}/quiet desktop-file-validate
                   ${CMAKE_SOURCE_DIR}/data/org.cartly.Cartly.desktop)
  add_test(NAME packaging_metainfo
           COMMAND appstreamcli validate --no-net --strict
                   ${CMAKE_BINARY_DIR}/data/org.cartly.Cartly.metainfo.xml)
  add_test(NAME packaging_manpage
           COMMAND ${checks}/quiet groff -ww -man -Tutf8 -z ${CMAKE_BINARY_DIR}/docs/cartly.1)
  add_test(NAME packaging_deb
           COMMAND ${checks}/package-test ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   $<IF:$<BOOL:${CARTLY_GUI}>,1,0>)
  set_tests_properties(packaging_desktop_entry packaging_metainfo packaging_manpage packaging_deb
                       PROPERTIES LABELS ${CARTLY_TEST_AREA} TIMEOUT 300)
endif()
