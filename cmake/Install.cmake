# What `cmake --install` puts under the prefix.
#
# Linux: the usual tree: programs in bin/, desktop entries and icons for the
# two windows, the man page of jetutil, the user documentation.
# Windows: one folder, as a shop technician copies it beside the business
# application: printdesk.exe, datatidy.exe and jetutil.exe, the Qt DLLs that
# windeployqt puts beside them, the compiler's run-time DLLs, data\ for the
# database datatidy works on, the README and the notes in docs\.
include(GNUInstallDirs)

set(PACKAGE_NAME printdesk-datatidy)
if(WIN32)
  set(PROGRAM_DIR .)
  set(DOC_DIR .)
else()
  set(PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
endif()

install(TARGETS jetutil RUNTIME DESTINATION ${PROGRAM_DIR})
if(BUILD_GUI)
  install(TARGETS printdesk datatidy RUNTIME DESTINATION ${PROGRAM_DIR})
endif()
# The virtual receipt printer is built on Unix only (pseudo-terminals).
if(BUILD_GUI AND BUILD_TOOLS AND UNIX)
  install(TARGETS receipt-sim RUNTIME DESTINATION ${PROGRAM_DIR})
endif()

# The README links the notes as docs/NAME.md; the installed copy keeps that.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${DOC_DIR})
file(GLOB notes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${notes} DESTINATION ${DOC_DIR}/docs)

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
if(UNIX)
  if(BUILD_GUI)
    install(FILES ${packaging}/printdesk.desktop ${packaging}/datatidy.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    install(FILES ${packaging}/icons/printdesk.svg ${packaging}/icons/datatidy.svg
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  endif()

  # Debian ships manual pages compressed (gzip -n: no name or time stamp, so
  # the package is the same from build to build).
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(man_page ${CMAKE_BINARY_DIR}/packaging/jetutil.1)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/jetutil.1 ${man_page}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${man_page}
    DEPENDS ${packaging}/jetutil.1
    VERBATIM)
  add_custom_target(man_pages ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(WIN32)
  # Created empty: the folder that the business application's data\ merges
  # into, so that the layout is right even before bizmain.mdb is there.
  install(DIRECTORY DESTINATION data)

  if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${PROGRAM_DIR})
    include(InstallRequiredSystemLibraries)
  endif()

  if(BUILD_GUI)
    # windeployqt copies the Qt DLLs and plugins (platform, styles, serial
    # port) that each program uses beside it; with MinGW also the compiler's
    # run-time DLLs, which jetutil.exe needs as well. The programs load no Qt
    # translations.
    find_program(WINDEPLOYQT_EXECUTABLE windeployqt
      HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${Qt6_DIR}/../../../bin"
      REQUIRED)
    set(deploy_options --no-translations)
    if(MSVC)
      list(APPEND deploy_options --no-compiler-runtime)
    endif()
    install(CODE "
      foreach(program printdesk datatidy)
        execute_process(
          COMMAND \"${WINDEPLOYQT_EXECUTABLE}\" ${deploy_options}
                  \"\${CMAKE_INSTALL_PREFIX}/\${program}.exe\"
          RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"windeployqt failed for \${program}.exe\")
        endif()
      endforeach()")
  endif()
endif()
