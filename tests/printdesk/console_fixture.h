#pragma once
// A console window whose COM1..COM3 are pseudo-terminals and whose parallel
// port is a file in a fresh temporary directory, with no USB printers unless
// a test adds them.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "printdesk/unit1.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pseudo_terminal.h"

namespace printdesk::testing {

using test_support::PseudoTerminal;

// Runs the event loop until `done` holds or `timeout` passes. The loop
// sleeps only while it has nothing to do, so workers' calls into the window
// are served as promptly as in the program.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  bool met = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      met = true;
      loop.quit();
    }
  });
  poll.start(5);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  return met || done();
}

// The parallel jobs run off the window's thread: a click returns at once.
inline bool WaitForParallelJobs(const TForm1& window,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return WaitUntil([&] { return window.parallelJobsDone(); }, timeout);
}

inline std::string ReadFile(const QString& path) {
  return test_support::ReadAll(std::filesystem::path(path.toStdU16String()));
}

// The GBK bytes the printer receives for the fixed texts.
inline const std::string kLineWord = "\xB5\xDA";    // 第
inline const std::string kRowWord = "\xD0\xD0";     // 行
inline const std::string kFan = "\xB7\xB1";         // 繁
inline const std::string kSerialHeader =
    kLineWord + "1" + kRowWord + "----- \xB4\xAE\xBF\xDA\xB4\xF2\xD3\xA1 -----\n";
inline const std::string kParallelHeader =
    kLineWord + "1" + kRowWord + "----- \xB2\xA2\xBF\xDA\xB4\xF2\xD3\xA1 -----\n";
inline const std::string kDrawerPulse("\x1B\x70\x00\x3C\xFF", 5);

inline std::string Numbered(int n, const std::string& gbkText) {
  return kLineWord + std::to_string(n) + kRowWord + ":" + gbkText + "\n";
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("PRINTDESK_COM1", com1.devicePath().c_str());
    qputenv("PRINTDESK_COM2", com2.devicePath().c_str());
    qputenv("PRINTDESK_COM3", com3.devicePath().c_str());
    parallelFile = dir.filePath(QStringLiteral("lpt.out"));
    // The machine's own USB printers stay out of the parallel port list.
    usbPrinters = dir.filePath(QStringLiteral("usb"));
    qputenv("PRINTDESK_USB_PRINTERS", usbPrinters.toUtf8());
  }
  void TearDown() override {
    form.reset();
    for (const char* name : {"PRINTDESK_COM1", "PRINTDESK_COM2", "PRINTDESK_COM3", "PRINTDESK_COM4",
                             "PRINTDESK_USB_PRINTERS"})
      qunsetenv(name);
  }

  TForm1& makeForm() {
    // The previous window lets go of its ports before the next one opens them.
    form.reset();
    form = std::make_unique<TForm1>();
    return *form;
  }

  PseudoTerminal com1;
  PseudoTerminal com2;
  PseudoTerminal com3;
  QTemporaryDir dir;
  QString parallelFile;
  QString usbPrinters;  // a folder standing in for /dev/usb, missing until a test makes it
  std::unique_ptr<TForm1> form;
};

}  // namespace printdesk::testing
