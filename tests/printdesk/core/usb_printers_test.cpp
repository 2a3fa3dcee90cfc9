/*
 * Checks that printer devices are picked out of a folder by name and kind, and that
 * DetectedUsbPrinters takes its folder from an environment variable.
 */
#include "printdesk/core/usb_printers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/scratch_dir.h"

namespace printdesk {
namespace {

namespace fs = std::filesystem;

TEST(UsbPrintersTest, PrinterDevicesOfTheFolderInTheOrderOfTheirNumbers) {
  test_support::ScratchDir dir("usb-printers-");
  // Stand-ins for the driver's device nodes, among what else /dev/usb holds.
  for (const char* file : {"lp10", "lp0", "lp2", "hiddev0", "lp", "lpx", "lp1.bak", "xlp1"})
    std::ofstream(dir / file) << "";
  ASSERT_EQ(mkfifo((dir / "lp1").c_str(), 0600), 0);
  fs::create_directory(dir / "lp3");
  // Sorted by number, not as text, which would put lp10 before lp2. The folder lp3 is left out
  // although its name fits, while the FIFO lp1 counts.
  EXPECT_EQ(UsbPrinterDevices(dir.path()),
            (std::vector<std::string>{(dir / "lp0").string(), (dir / "lp1").string(),
                                      (dir / "lp2").string(), (dir / "lp10").string()}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(UsbPrinterDevices(dir / "no-such-folder"), std::vector<std::string>());

  // The machine's own list comes from the folder PRINTDESK_USB_PRINTERS names.
  setenv("PRINTDESK_USB_PRINTERS", (dir / "lp3").c_str(), 1);
  std::ofstream(dir / "lp3" / "lp7") << "";
  EXPECT_EQ(DetectedUsbPrinters(), std::vector<std::string>{(dir / "lp3" / "lp7").string()});
  unsetenv("PRINTDESK_USB_PRINTERS");
}

}  // namespace
}  // namespace printdesk
