/*
 * Checks how a typed port name becomes a serial device path, and how an environment variable
 * replaces the device behind an offered name.
 */
#include "printdesk/serial/port_names.h"

#include <gtest/gtest.h>

namespace printdesk {
namespace {

TEST(PortNamesTest, OfferedNamesMapToTheFirstFourPortsAndOthersStayAsTyped) {
  for (const char* name : {"PRINTDESK_COM1", "PRINTDESK_COM2", "PRINTDESK_COM3", "PRINTDESK_COM4"})
    qunsetenv(name);
  // Set after the loop has cleared all four variables, so COM1 and COM4 show their defaults and
  // COM2 its override.
  qputenv("PRINTDESK_COM2", "/dev/ttyUSB0");
  struct Case {
    QString name;
    QString device;
  };
  for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, Case{"COM2", "/dev/ttyUSB0"},
                        Case{"COM4", "/dev/ttyS3"}, Case{"COM5", "COM5"}, Case{"com1", "/dev/ttyS0"},
                        Case{"Com2", "/dev/ttyUSB0"}, Case{"com5", "com5"},
                        Case{"COM1 ", "COM1 "}, Case{"/dev/pts/7", "/dev/pts/7"}, Case{"", ""}})
    EXPECT_EQ(SerialDeviceForPortName(c.name), c.device) << c.name.toStdString();
  qunsetenv("PRINTDESK_COM2");
}

}  // namespace
}  // namespace printdesk
