// Network printers through Winsock: a loopback listener of the test's own
// stands in for the printer's raw printing port.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "printdesk/core/parallel_port_writer.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/core/tcp_printer_port.h"

namespace windows_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using printdesk::ParallelPortError;

// A socket bound to a free loopback port; listening with `backlog` unless
// `listen` is false, in which case a connect to it is refused.
class LoopbackSocket {
 public:
  // The port in `address` stays zero, so bind lets the system pick a free one and getsockname
  // reads back which. Holding the bind for the object's life keeps that port from going to another
  // program, even when nothing listens on it.
  explicit LoopbackSocket(bool listen = true, int backlog = 8) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    if (listen) {
      EXPECT_EQ(::listen(socket_, backlog), 0);
    }
  }
  ~LoopbackSocket() {
    // Winsock counts its startups, so each object undoes its own, and only after its socket is
    // closed.
    closesocket(socket_);
    WSACleanup();
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  const std::string& address() const { return address_; }
  // The next connection, or INVALID_SOCKET after five seconds.
  SOCKET accept() {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket_, &ready);
    timeval wait{5, 0};
    // Winsock ignores the first argument. A timeout returns 0 and a failure SOCKET_ERROR, and both
    // end here, so a missing connection cannot block the test in accept. The caller closes the
    // socket it gets.
    if (select(0, &ready, nullptr, nullptr, &wait) != 1) return INVALID_SOCKET;
    return ::accept(socket_, nullptr, nullptr);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string address_;
};

printdesk::Payload Bytes(std::size_t size) {
  printdesk::Payload bytes;
  // The pattern repeats every 251 bytes, out of step with power-of-two buffers: 65536 % 251 is 25,
  // so blocks of that size that arrive swapped do not compare equal.
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

TEST(NetworkPrinter, JobArrivesWholeAndEndsInOrder) {
  LoopbackSocket printer;
  std::string received;
  // Holds recv's latest result: a positive count while data comes, 0 once the sender has closed in
  // order, negative after a reset. The initial 1 is neither ending.
  int last = 1;
  std::thread reader([&] {
    const SOCKET job = printer.accept();
    char buffer[65536];
    while ((last = recv(job, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<std::size_t>(last));
    closesocket(job);
  });
  // More than the socket buffers hold, the drawer's zero byte included.
  const printdesk::Payload big = Bytes(1 << 20);
  printdesk::ParallelPortWriter port;
  ASSERT_TRUE(port.open(printer.address()));
  EXPECT_TRUE(port.write(printdesk::DrawerPulse()));
  EXPECT_TRUE(port.write(big));
  // The reader's loop ends only with the connection, so the close must come before the join;
  // `received` and `last` are read after it, when the thread no longer writes them.
  port.close();
  reader.join();
  EXPECT_TRUE(received == printdesk::DrawerPulse() + big) << received.size() << " bytes";
  EXPECT_EQ(last, 0) << "the job ends its connection in order";
}

TEST(NetworkPrinter, RefusedPortFailsAtOnceWithTheSystemsReason) {
  LoopbackSocket nothingListens(false);
  printdesk::ParallelPortWriter port;
  const Clock::time_point start = Clock::now();
  try {
    port.open(nothingListens.address());
    ADD_FAILURE() << "connected";
  } catch (const ParallelPortError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.rfind(nothingListens.address() + ": ", 0), 0u) << text;
    // The 2 is the length of ": ", so the text must go on past the prefix checked above.
    EXPECT_GT(text.size(), nothingListens.address().size() + 2) << "a reason follows";
  }
  EXPECT_LT(Clock::now() - start, printdesk::kPrinterConnectTimeout);
  EXPECT_FALSE(port.isOpen());
}

TEST(NetworkPrinter, HostThatDoesNotAnswerFailsAtTheTimeout) {
  // A listener that never accepts, its queue filled: further connect
  // requests go unanswered, as to a printer that is off.
  LoopbackSocket silent(true, 0);
  std::vector<SOCKET> fillers;
  bool full = false;
  for (int attempt = 0; attempt < 64 && !full; ++attempt) {
    const SOCKET filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ioctlsocket(filler, FIONBIO, &nonBlocking);
    // Each filler stays open to the end of the test, so that it keeps its place in the queue.
    fillers.push_back(filler);
    const printdesk::NetworkPrinterAddress address = *printdesk::NetworkPrinterAddressOf(silent.address());
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<u_short>(address.port));
    ::connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(filler, &writable);
    timeval wait{0, 300000};
    // A connect that completes makes its socket writable and select returns 1, so another filler
    // follows. A result of 0 after 0.3 seconds means this one got no answer.
    full = select(0, nullptr, &writable, nullptr, &wait) == 0;
  }
  ASSERT_TRUE(full) << "the listener's queue never filled";
  printdesk::TcpPrinterPort port;
  const Clock::time_point start = Clock::now();
  try {
    port.connect(*printdesk::NetworkPrinterAddressOf(silent.address()), silent.address(), 500ms, {});
    ADD_FAILURE() << "connected";
  } catch (const ParallelPortError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(silent.address() + ": ", 0), 0u) << error.what();
  }
  // The lower bound tells a real timeout from a quick refusal; the upper one shows that the 500 ms
  // passed in was what ended the wait.
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_LT(Clock::now() - start, 2s);
  for (SOCKET filler : fillers) closesocket(filler);
}

TEST(NetworkPrinter, StopEndsAWriteThePrinterDoesNotTake) {
  LoopbackSocket printer;
  printdesk::ParallelPortWriter port;
  ASSERT_TRUE(port.open(printer.address()));
  // Accepted but never read from, so the buffers fill and the 32 MiB write below stalls until the
  // stop request at 300 ms.
  const SOCKET job = printer.accept();
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(port.write(Bytes(32 << 20), stop.get_token()));
  EXPECT_LT(Clock::now() - start, 3s);
  // Closed only after the write has returned; closing sooner could end the write through a broken
  // connection instead of the stop.
  closesocket(job);
}

}  // namespace
}  // namespace windows_test
