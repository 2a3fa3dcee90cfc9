# Tests of the console window, its serial link and its jobs, against real
# pseudo-terminals, real files and real windows on the offscreen platform.
# Everything here runs the serial component's writer thread, so all of it is
# labelled "threaded" and also runs under ThreadSanitizer. (One label only:
# gtest_discover_tests flattens a list of labels into separate properties.)
add_library(printdesk_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pseudo_terminal.h ${CMAKE_CURRENT_LIST_DIR}/pseudo_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(printdesk_test_support PUBLIC printdesk_ui GTest::gtest Qt6::Test)

file(GLOB PRINTDESK_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(printdesk_ui_tests ${PRINTDESK_UI_TESTS})
target_link_libraries(printdesk_ui_tests PRIVATE printdesk_test_support)
# The title bar test starts the real program on a virtual X server.
add_dependencies(printdesk_ui_tests printdesk)
target_compile_definitions(printdesk_ui_tests PRIVATE PRINTDESK_EXE="$<TARGET_FILE:printdesk>")
gtest_discover_tests(printdesk_ui_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS threaded ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
