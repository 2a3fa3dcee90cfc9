/*
 * Runs a TComm link against pseudo-terminals. A successful WriteComPort means that the bytes are
 * queued; they reach the device later, at the pace of the line speed, so the tests read the
 * terminal to learn what was sent. WriteCommDataAndWait instead returns once the line has taken
 * the bytes, the caller has withdrawn them or the link is closed. Closing discards what is still
 * queued, so output has to be read before the close if it matters.
 */
#include "printdesk/serial/serial_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "printdesk/core/printer_commands.h"
#include "tests/support/pseudo_terminal.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using test_support::PseudoTerminal;

bool Write(TComm& comm, const std::string& bytes) {
  return WriteComPort(comm, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

QString Device(const PseudoTerminal& pty) { return QString::fromStdString(pty.devicePath()); }

// The link sends no faster than the line runs; tests that move many bytes
// run it fast (92 KB a second).
constexpr std::int32_t kFastLine = 921600;

TEST(SerialLinkTest, PayloadsArriveWholeAndInOrderIncludingZeroBytes) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  std::string expected;
  // All three payloads are written before anything is read, so the comparison covers their order
  // as well as their bytes.
  for (const std::string& payload : {DrawerPulse(), std::string("abc\n"), DrawerPulse()}) {
    ASSERT_TRUE(Write(comm, payload));
    expected += payload;
  }
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_TRUE(CloseComPort(comm));
}

TEST(SerialLinkTest, SendsAPayloadOfMoreThan64KiBWhole) {
  // The delivered component counted in 16 bits: 65536 bytes were refused as
  // empty and 65537 went out as one byte.
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), kFastLine));
  for (std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
    std::string payload(size, '\0');
    // As 7 and 256 share no factor, the pattern repeats only after 256 bytes (byte 37 is 259,
    // stored as 3), and a piece lost or swapped inside the payload shifts it visibly.
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(Write(comm, payload)) << size;
    EXPECT_EQ(pty.read(size), payload) << size;
  }
}

TEST(SerialLinkTest, RefusesEmptyWritesAndWritesWhileClosed) {
  PseudoTerminal pty;
  TComm comm;
  EXPECT_FALSE(Write(comm, "abc")) << "never opened";
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  // The pointer leads to real data, so it is the count of zero that gets the write refused.
  EXPECT_FALSE(WriteComPort(comm, "abc", 0));
  EXPECT_TRUE(CloseComPort(comm));
  EXPECT_FALSE(Write(comm, "abc")) << "closed again";
  EXPECT_TRUE(CloseComPort(comm)) << "closing a closed link";
  EXPECT_EQ(pty.readUntilQuiet(100ms), "");
}

TEST(SerialLinkTest, FailedOpensLeaveTheLinkClosed) {
  PseudoTerminal pty;
  struct Case {
    QString port;
    std::int32_t speed;
  };
  for (const Case& c : {Case{"CO", 9600}, Case{"/nonexistent/tty", 9600},
                        // A regular file is not a serial device.
                        Case{"/dev/null", 9600},
                        // -1 is taken as 4294967295, which no device runs at.
                        Case{Device(pty), -1}, Case{Device(pty), 0}}) {
    TComm comm;
    EXPECT_FALSE(OpenComPort(comm, c.port, c.speed)) << c.port.toStdString() << " " << c.speed;
    EXPECT_FALSE(comm.isOpen());
    // A failed open must not leave a link that accepts bytes nobody will send.
    EXPECT_FALSE(Write(comm, "x"));
  }
}

TEST(SerialLinkTest, OpeningAnOpenComponentFailsAndKeepsItOpen) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  EXPECT_FALSE(OpenComPort(comm, Device(pty), 4800));
  EXPECT_TRUE(Write(comm, "still"));
  EXPECT_EQ(pty.read(5), "still");
}

TEST(SerialLinkTest, ReopeningOnAnotherPortSendsThere) {
  PseudoTerminal first;
  PseudoTerminal second;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(first), 9600));
  ASSERT_TRUE(Write(comm, "one"));
  // Read before the close, which would drop whatever had not yet left the queue.
  EXPECT_EQ(first.read(3), "one");
  CloseComPort(comm);
  ASSERT_TRUE(OpenComPort(comm, Device(second), 4800));
  ASSERT_TRUE(Write(comm, "two"));
  EXPECT_EQ(second.read(3), "two");
  EXPECT_EQ(first.readUntilQuiet(100ms), "");
}

TEST(SerialLinkTest, StopDiscardsQueuedOutput) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  // Nobody reads yet, so the terminal's buffer fills and the rest waits in
  // the component's queue.
  const std::string chunk(64 * 1024, 'q');
  // Sixteen chunks are 1 MiB, some 18 minutes of line at 960 bytes a second, so the queue cannot
  // have emptied by the check below.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(Write(comm, chunk));
  EXPECT_GT(comm.queuedBytes(), 0u);
  CloseComPort(comm);
  EXPECT_EQ(comm.queuedBytes(), 0u);
  EXPECT_LT(pty.readUntilQuiet().size(), 16 * chunk.size());
  // And the next open starts with an empty queue.
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  ASSERT_TRUE(Write(comm, "fresh"));
  EXPECT_EQ(pty.read(5), "fresh");
}

TEST(SerialLinkTest, DeviceFailureRefusesLaterWritesUntilReopened) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  pty.hangUp();
  // The writer learns of the failure with the first write that reaches the
  // device; from then on nothing is queued.
  bool refused = false;
  // The first writes may still be accepted, as they are only queued. The loop allows about two
  // seconds for the failure to come back to the caller.
  for (int i = 0; i < 200 && !refused; ++i) {
    refused = !Write(comm, "lost\n");
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refused);
  PseudoTerminal replacement;
  CloseComPort(comm);
  ASSERT_TRUE(OpenComPort(comm, Device(replacement), 9600));
  ASSERT_TRUE(Write(comm, "back"));
  EXPECT_EQ(replacement.read(4), "back");
}

TEST(SerialLinkTest, WritesFromManyThreadsArriveAsWholePayloads) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), kFastLine));
  constexpr int kThreads = 4;
  constexpr int kPayloads = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&comm, t] {
      const std::string payload = std::string(30, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kPayloads; ++i) Write(comm, payload);
    });
  }
  for (std::thread& writer : writers) writer.join();
  // 4 threads by 200 payloads by 31 bytes are 24,800 bytes, about 0.3 seconds on the fast line.
  const std::string received = pty.read(kThreads * kPayloads * 31);
  ASSERT_EQ(received.size(), std::size_t{kThreads * kPayloads * 31});
  // The order of the threads is left open. Each block of 31 bytes must repeat its own first
  // letter, so two payloads mixed into each other would fail.
  for (std::size_t at = 0; at < received.size(); at += 31)
    EXPECT_EQ(received.substr(at, 31), std::string(30, received[at]) + "\n") << at;
}

TEST(SerialLinkTest, WritesMeetingClosesAndReopensEitherQueueOrAreRefused) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), kFastLine));
  std::atomic<bool> writing{true};
  std::atomic<int> queued{0};
  std::atomic<int> refused{0};
  std::thread writer([&] {
    while (writing) {
      const std::string line = "0123456789\n";
      const bool accepted = comm.WriteCommDataAndWait(line.data(), 11, std::stop_token()) ==
                            TComm::Delivery::Accepted;
      (accepted ? queued : refused)++;
    }
  });
  // Drains the terminal all the while, so that a full buffer does not stall the writer.
  std::thread reader([&] {
    while (writing) pty.readUntilQuiet(5ms);
  });
  // Twenty rounds of about 5 ms open and 1 ms closed give the writer the chance to meet both
  // states. The speed alternates, starting with 460800, so each reopen also changes the line
  // setting.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(5ms);
    CloseComPort(comm);
    std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(OpenComPort(comm, Device(pty), i % 2 ? kFastLine : 460800));
  }
  writing = false;
  writer.join();
  reader.join();
  EXPECT_GT(queued, 0);
  EXPECT_GT(refused, 0) << "writes during the closed moments are refused";
  // Clears lines the reader thread left behind, which would otherwise arrive ahead of the bytes
  // checked next.
  pty.readUntilQuiet(100ms);
  ASSERT_TRUE(Write(comm, "after"));
  EXPECT_EQ(pty.read(5), "after");
}

TEST(SerialLinkTest, PortTakesBytesNoFasterThanTheLineCarriesThem) {
  struct Case {
    std::int32_t speed;
    std::size_t bytes;
  };
  // 10 bits a byte: 960 and 480 bytes a second.
  for (const Case& c : {Case{9600, 1440}, Case{4800, 720}}) {
    SCOPED_TRACE(c.speed);
    PseudoTerminal pty;
    TComm comm;
    ASSERT_TRUE(OpenComPort(comm, Device(pty), c.speed));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Write(comm, std::string(c.bytes, 'p')));
    std::this_thread::sleep_for(500ms);
    const std::string early = pty.readSome(1s);
    // Taken after the read, so the time spent reading counts too. At 9600 and 0.5 seconds the
    // bound is 480 + 96 = 576 of the 1440 bytes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The line's share of the time passed, and a piece handed ahead.
    EXPECT_LE(static_cast<double>(early.size()), seconds * c.speed / 10 + c.speed / 100.0);
    EXPECT_GT(early.size(), 0u);
    // Pacing may delay bytes but not lose them: the early part and the rest must add up to the
    // whole payload.
    EXPECT_EQ(early.size() + pty.read(c.bytes - early.size(), 10s).size(), c.bytes);
  }
}

TEST(SerialLinkTest, WaitedWriteEndsWhenTheLineTookItWhenWithdrawnAndWhenClosed) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  const std::string line(96, 'a');
  EXPECT_EQ(comm.WriteCommDataAndWait(line.data(), 96, std::stop_token()), TComm::Delivery::Accepted);
  // The waiting call returns only after its bytes have left the queue, a tenth of a second for 96
  // bytes, so no wait is needed here.
  EXPECT_EQ(comm.queuedBytes(), 0u);
  EXPECT_EQ(pty.read(96), line);

  // Withdrawn by a stop on another thread: of five seconds of line, about a
  // piece has gone, and what is queued after the stop goes out whole.
  const std::string run(4800, 'b');
  std::stop_source stop;
  // The write follows the stop at once, perhaps before the waiting call has reacted to it, so the
  // withdrawal must take out its own bytes and leave these.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
    EXPECT_TRUE(Write(comm, "after\n"));
  });
  EXPECT_EQ(comm.WriteCommDataAndWait(run.data(), 4800, stop.get_token()), TComm::Delivery::Withdrawn);
  stopper.join();
  const std::string received = pty.readUntilQuiet(500ms);
  ASSERT_GE(received.size(), 6u);
  EXPECT_EQ(received.substr(received.size() - 6), "after\n");
  // In 0.3 seconds the line carries about 288 of the 4800 bytes, so half the run leaves ample room
  // for a slow machine.
  EXPECT_LT(received.size(), run.size() / 2) << "the rest was discarded";
  EXPECT_EQ(comm.queuedBytes(), 0u);

  // A stop requested before the write: nothing goes.
  EXPECT_EQ(comm.WriteCommDataAndWait(run.data(), 4800, stop.get_token()), TComm::Delivery::Withdrawn);
  // The stop source stays stopped once requested, so its token was already set when the write
  // above began.
  EXPECT_EQ(pty.readUntilQuiet(200ms), "");

  // Closed meanwhile: refused.
  std::thread closer([&] {
    std::this_thread::sleep_for(200ms);
    CloseComPort(comm);
  });
  // The run would take five seconds; the close after 0.2 has to wake the waiting call, and the
  // call after it finds the link closed from the start.
  EXPECT_EQ(comm.WriteCommDataAndWait(run.data(), 4800, std::stop_token()), TComm::Delivery::Refused);
  closer.join();
  EXPECT_EQ(comm.WriteCommDataAndWait(run.data(), 4800, std::stop_token()), TComm::Delivery::Refused);
}

}  // namespace
}  // namespace printdesk
