#include "printdesk/serial/serial_link.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(SerialLinkTest, PayloadsArriveWholeAndInOrderIncludingZeroBytes) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  std::string expected;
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
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  for (std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
    std::string payload(size, '\0');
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
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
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
  const std::string received = pty.read(kThreads * kPayloads * 31);
  ASSERT_EQ(received.size(), std::size_t{kThreads * kPayloads * 31});
  for (std::size_t at = 0; at < received.size(); at += 31)
    EXPECT_EQ(received.substr(at, 31), std::string(30, received[at]) + "\n") << at;
}

TEST(SerialLinkTest, WritesMeetingClosesAndReopensEitherQueueOrAreRefused) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  std::atomic<bool> writing{true};
  std::atomic<int> queued{0};
  std::atomic<int> refused{0};
  std::thread writer([&] {
    while (writing) {
      comm.waitForQueueBelow(64 * 1024, std::stop_token());
      (Write(comm, "0123456789\n") ? queued : refused)++;
    }
  });
  std::thread reader([&] {
    while (writing) pty.readUntilQuiet(5ms);
  });
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(5ms);
    CloseComPort(comm);
    std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(OpenComPort(comm, Device(pty), i % 2 ? 9600 : 4800));
  }
  writing = false;
  writer.join();
  reader.join();
  EXPECT_GT(queued, 0);
  EXPECT_GT(refused, 0) << "writes during the closed moments are refused";
  pty.readUntilQuiet(100ms);
  ASSERT_TRUE(Write(comm, "after"));
  EXPECT_EQ(pty.read(5), "after");
}

TEST(SerialLinkTest, QueueWaitEndsOnRoomOnStopRequestAndOnClose) {
  PseudoTerminal pty;
  TComm comm;
  ASSERT_TRUE(OpenComPort(comm, Device(pty), 9600));
  const std::string chunk(64 * 1024, 'w');
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Write(comm, chunk));

  std::stop_source stop;
  std::thread requester([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  EXPECT_FALSE(comm.waitForQueueBelow(1024, stop.get_token()));
  requester.join();

  std::thread reader([&] { pty.read(8 * chunk.size()); });
  EXPECT_TRUE(comm.waitForQueueBelow(1, std::stop_token()));
  reader.join();

  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Write(comm, chunk));
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    CloseComPort(comm);
  });
  EXPECT_TRUE(comm.waitForQueueBelow(1024, std::stop_token()));
  closer.join();
}

}  // namespace
}  // namespace printdesk
