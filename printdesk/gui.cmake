# The console window, its components and jobs (printdesk_ui, also linked by
# the window tests) and the printdesk program.
add_library(printdesk_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/unit1.h ${CMAKE_CURRENT_LIST_DIR}/unit1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit1_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parallel_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/continuous_tests.h ${CMAKE_CURRENT_LIST_DIR}/continuous_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/continuous_test_buttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_gateway.h ${CMAKE_CURRENT_LIST_DIR}/window_gateway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_thread.h ${CMAKE_CURRENT_LIST_DIR}/job_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/close_on_signal.h ${CMAKE_CURRENT_LIST_DIR}/close_on_signal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_translations.h ${CMAKE_CURRENT_LIST_DIR}/qt_translations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial/tcomm.h ${CMAKE_CURRENT_LIST_DIR}/serial/tcomm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial/serial_link.h ${CMAKE_CURRENT_LIST_DIR}/serial/serial_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial/line_pace.h ${CMAKE_CURRENT_LIST_DIR}/serial/line_pace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial/port_names.h ${CMAKE_CURRENT_LIST_DIR}/serial/port_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial/detected_ports.h ${CMAKE_CURRENT_LIST_DIR}/serial/detected_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/control_factories.h ${CMAKE_CURRENT_LIST_DIR}/widgets/control_factories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/console_font.h ${CMAKE_CURRENT_LIST_DIR}/widgets/console_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/printer_picture.h ${CMAKE_CURRENT_LIST_DIR}/widgets/printer_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/tbitbtn.h ${CMAKE_CURRENT_LIST_DIR}/widgets/tbitbtn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/tspinedit.h ${CMAKE_CURRENT_LIST_DIR}/widgets/tspinedit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/accel_label.h ${CMAKE_CURRENT_LIST_DIR}/widgets/accel_label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/tgroupbox.h ${CMAKE_CURRENT_LIST_DIR}/widgets/tgroupbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/wheel_guard.h ${CMAKE_CURRENT_LIST_DIR}/widgets/wheel_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/combo_list_width.h ${CMAKE_CURRENT_LIST_DIR}/widgets/combo_list_width.cpp)
target_include_directories(printdesk_ui PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(printdesk_ui PUBLIC printdesk_core Qt6::Widgets Qt6::SerialPort)

add_executable(printdesk WIN32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(printdesk PRIVATE printdesk_ui)
