/*
 * Exercises printing over TCP against listeners on the local machine, partly through
 * ParallelPortWriter and partly on TcpPrinterPort itself, where a timeout and a stop token can be
 * passed. A finished job must end its connection in order, while a stopped one must reset it.
 * Failures are raised as ParallelPortError with the printer's name in front, but a requested stop
 * makes connect and write return false. Elapsed time is measured with a steady clock to prove that
 * a call ended for the expected reason.
 */
#include "printdesk/core/tcp_printer_port.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "printdesk/core/parallel_port_writer.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/scratch_dir.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::TcpRecorder;

// The name must be a valid network printer name, because the optional is dereferenced unchecked.
NetworkPrinterAddress AddressOf(const std::string& name) { return *NetworkPrinterAddressOf(name); }

Payload Bytes(std::size_t size) {
  Payload bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

// Requests a stop after `delay`, from another thread.
class StopLater {
 public:
  explicit StopLater(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          std::this_thread::sleep_for(delay);
          source_.request_stop();
        }) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  // Must stay above thread_: the thread uses it, so it has to be built first and destroyed last.
  // The jthread joins in its destructor, so leaving the scope waits until the delay has run out.
  std::stop_source source_;
  std::jthread thread_;
};

TEST(TcpPrinterPortTest, EachJobIsAConnectionCarryingItsBytesUnchangedToAnOrderlyEnd) {
  TcpRecorder printer;
  // More than the socket buffers hold, zero bytes included.
  const Payload big = Bytes(1 << 20);
  for (const Payload& second : {TextLine("繁"), big}) {
    ParallelPortWriter port;
    ASSERT_TRUE(port.open(printer.address()));
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.write(DrawerPulse()));
    EXPECT_TRUE(port.write(second));
    port.close();
    EXPECT_FALSE(port.isOpen());
  }
  const auto jobs = printer.jobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  // The explicit length of 8 carries the zero byte of the drawer pulse into the expected string.
  EXPECT_EQ(jobs[0].bytes, std::string("\x1B\x70\x00\x3C\xFF\xB7\xB1\n", 8));
  EXPECT_TRUE(jobs[1].bytes == DrawerPulse() + big) << jobs[1].bytes.size() << " bytes";
  EXPECT_FALSE(jobs[0].reset || jobs[1].reset) << "a finished job ends its connection in order";
}

TEST(TcpPrinterPortTest, FailuresNameThePrinterAndTheSystemsReasonWithinTheTimeout) {
  test_support::RefusingTcpPort refusing;
  test_support::SilentTcpPort silent;
  constexpr auto kTimeout = 500ms;
  struct Case {
    std::string name;
    std::string reason;  // after "NAME: "; empty where it depends on the name servers
    std::chrono::milliseconds atLeast;
  };
  for (const Case& c : {Case{refusing.address(), "Connection refused", 0ms},
                        Case{silent.address(), "Connection timed out", kTimeout},
                        // Never a real name (RFC 2606); answered at once or
                        // not at all, it fails within the timeout either way.
                        Case{"no-such-printer.invalid:9100", "", 0ms}}) {
    SCOPED_TRACE(c.name);
    TcpPrinterPort port;
    const Clock::time_point start = Clock::now();
    try {
      // The empty stop token can never request a stop, so only success, an error or the timeout
      // ends the call.
      port.connect(AddressOf(c.name), c.name, kTimeout, {});
      ADD_FAILURE() << "connected";
    } catch (const ParallelPortError& error) {
      const std::string text = error.what();
      // Searching backwards from position 0 can match only at the start, so this checks for the
      // prefix.
      EXPECT_EQ(text.rfind(c.name + ": ", 0), 0u) << text;
      if (!c.reason.empty()) {
        EXPECT_EQ(text, c.name + ": " + c.reason);
      }
    }
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, kTimeout + 1s);
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(TcpPrinterPortTest, PortsOutOfRangeFailBeforeAnyConnectAndCreateNothing) {
  test_support::ScratchDir dir("tcp-port-");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // One below the valid range, one just above it, and one that does not fit in 32 bits. The
  // scratch folder as working directory would reveal a file created under such a name.
  for (const char* name : {"printer:0", "printer:65536", "127.0.0.1:99999999999"}) {
    ParallelPortWriter port;
    try {
      port.open(name);
      ADD_FAILURE() << name << " opened";
    } catch (const ParallelPortError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(name) + ": no such TCP port (ports run from 1 to 65535)");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::filesystem::current_path(previous);
}

TEST(TcpPrinterPortTest, StopEndsAConnectAndAWriteAtOnceAndDropsWhatWasQueued) {
  {
    test_support::SilentTcpPort silent;
    TcpPrinterPort port;
    StopLater stop(200ms);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.connect(AddressOf(silent.address()), silent.address(), 10s, stop.token()));
    EXPECT_LT(Clock::now() - start, 1s) << "the stop, not the timeout, ends the connect";
    EXPECT_FALSE(port.isOpen());
  }
  // A printer that takes nothing: the job waits until the stop.
  test_support::TcpListener listener;
  // 8 MiB, meant to exceed what the socket buffers on both sides take in, so that the write is
  // still waiting when the stop comes.
  const Payload payload = Bytes(8 << 20);
  int printer = -1;
  {
    TcpPrinterPort port;
    ASSERT_TRUE(port.connect(AddressOf(listener.address()), listener.address(), 5s, {}));
    printer = listener.accept();
    ASSERT_GE(printer, 0);
    StopLater stop(300ms);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.write(payload, stop.token()));
    EXPECT_LT(Clock::now() - start, 1s);
  }  // left open by the stopped job: reset
  std::size_t received = 0;
  char buffer[65536];
  ssize_t got;
  while ((got = ::recv(printer, buffer, sizeof buffer, 0)) > 0) received += static_cast<std::size_t>(got);
  // An orderly end would make recv return 0; -1 shows that the connection was broken off.
  EXPECT_EQ(got, -1);
  EXPECT_EQ(errno, ECONNRESET) << "the stopped job's connection is reset, not ended in order";
  EXPECT_LT(received, payload.size());
  ::close(printer);
}

TEST(TcpPrinterPortTest, PrinterThatGoesAwayFailsTheWriteAndTheProgramLivesOn) {
  // No SIGPIPE is ignored in this process: the write must not raise it.
  test_support::TcpListener listener;
  TcpPrinterPort port;
  ASSERT_TRUE(port.connect(AddressOf(listener.address()), listener.address(), 5s, {}));
  const int printer = listener.accept();
  ASSERT_GE(printer, 0);
  ::close(printer);
  try {
    // The first writes may succeed, since they only fill the local socket buffer before the peer's
    // reset is noticed. Repeating them with a short pause gives the reset time to arrive, and the
    // limit of 100 rounds keeps the test from running on if no error comes.
    for (int i = 0; i < 100; ++i) {
      port.write(Bytes(1 << 16), {});
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "writes to a printer that has gone succeeded";
  } catch (const ParallelPortError& error) {
    const std::string text = error.what();
    // Which of the two errors appears depends on whether the reset is reported to a write or was
    // already consumed before it.
    EXPECT_TRUE(text == listener.address() + ": Connection reset by peer" ||
                text == listener.address() + ": Broken pipe")
        << text;
  }
}

}  // namespace
}  // namespace printdesk
