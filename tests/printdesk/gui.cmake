# Tests of the console window, its serial link and its jobs, against real
# pseudo-terminals, real files and real windows on the offscreen platform.
# Everything here runs the serial component's writer thread, so all of it is
# labelled "threaded" and also runs under ThreadSanitizer. (One label only:
# gtest_discover_tests flattens a list of labels into separate properties.)
add_library(printdesk_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(printdesk_test_support PUBLIC printdesk_ui test_support GTest::gtest Qt6::Test)

file(GLOB PRINTDESK_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
list(FILTER PRINTDESK_UI_TESTS EXCLUDE REGEX "native_title_test|termination_signal_test")
add_executable(printdesk_ui_tests ${PRINTDESK_UI_TESTS})
target_link_libraries(printdesk_ui_tests PRIVATE printdesk_test_support)
gtest_discover_tests(printdesk_ui_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS threaded ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

# The title bar as the window system shows it: the real program on a virtual X
# server. A process of its own: once a process has started children,
# ThreadSanitizer loses track of the locks of the threaded tests above and
# reports races that are not there.
add_executable(printdesk_title_tests ${CMAKE_CURRENT_LIST_DIR}/native_title_test.cpp)
target_link_libraries(printdesk_title_tests PRIVATE Qt6::Core GTest::gtest_main)
add_dependencies(printdesk_title_tests printdesk)
target_compile_definitions(printdesk_title_tests PRIVATE PRINTDESK_EXE="$<TARGET_FILE:printdesk>")
gtest_discover_tests(printdesk_title_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# The session's end signals the real program; a process of its own for the
# same reason as the title bar test.
add_executable(printdesk_signal_tests ${CMAKE_CURRENT_LIST_DIR}/termination_signal_test.cpp)
target_link_libraries(printdesk_signal_tests PRIVATE Qt6::Core Qt6::SerialPort test_support GTest::gtest_main)
add_dependencies(printdesk_signal_tests printdesk)
target_compile_definitions(printdesk_signal_tests PRIVATE PRINTDESK_EXE="$<TARGET_FILE:printdesk>")
gtest_discover_tests(printdesk_signal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
