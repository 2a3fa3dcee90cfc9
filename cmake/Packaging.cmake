# `cpack` in the build folder packs what the install rules (Install.cmake)
# install: a Debian package on Linux, a ZIP of the program folder on Windows.
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "printdesk-datatidy maintainers")
set(CPACK_PACKAGE_CONTACT "printdesk-datatidy maintainers <maintainers@printdesk-datatidy.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Receipt printer test console and Jet 4 database compaction tool")
set(CPACK_PACKAGE_DESCRIPTION "\
printdesk tests a receipt printer with a cash drawer on a serial or a parallel
port; datatidy compacts and repairs the Jet 4.0 (.mdb) database of a business
application; jetutil inspects, dumps, checks and compacts Jet 4 databases from
the command line; receipt-sim is a virtual receipt printer for the console.
The windows are in Simplified Chinese.")
# The installed programs carry no debugging information.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The dependencies are those of the libraries the programs link (Qt 6 and
  # the C++ run-time), as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The windows are in Chinese: without a CJK font every text is boxes, and
  # the console looks as on Windows in a Song face. No library names a font,
  # so dpkg-shlibdeps cannot find these.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming | fonts-noto-cjk, fonts-wqy-zenhei | fonts-noto-cjk")
endif()

include(CPack)
