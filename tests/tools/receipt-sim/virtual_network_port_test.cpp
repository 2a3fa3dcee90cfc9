#include "virtual_network_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace receipt {
namespace {

// A console's job: connects to the virtual printer at `address` ("HOST:PORT").
int Connect(const std::string& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  inet_pton(AF_INET, address.substr(0, address.rfind(':')).c_str(), &target.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0) << address;
  return fd;
}

void Send(int fd, const std::string& bytes) {
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

// Serves the port as receipt-sim's loop does until `count` bytes have come
// or nothing more comes for a while.
std::string Serve(VirtualNetworkPort& port, std::size_t count) {
  std::string received;
  for (int quiet = 0; quiet < 30 && received.size() < count;) {
    pollfd ready{port.fd(), POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0)
      received += port.read();
    else
      ++quiet;
  }
  return received;
}

TEST(VirtualNetworkPortTest, ServesOneJobAtATimeEachWithItsBytesUnchanged) {
  VirtualNetworkPort port("0");
  ASSERT_EQ(port.address().rfind("127.0.0.1:", 0), 0u) << port.address();
  EXPECT_NE(port.address(), "127.0.0.1:0") << "the port it really took";

  const std::string first("\xB7\xB1\n\x1B\x70\x00\x3C\xFF", 8);
  const int a = Connect(port.address());
  Send(a, first);
  // A second job comes and goes while the first is still connected; like a
  // printer, the port finishes the first before it takes the second.
  const int b = Connect(port.address());
  Send(b, "second job\n");
  ::close(b);
  EXPECT_EQ(Serve(port, first.size() + 1), first);
  Send(a, "more of the first\n");
  ::close(a);
  EXPECT_EQ(Serve(port, 100), "more of the first\nsecond job\n");
}

TEST(VirtualNetworkPortTest, AnAddressInUseUnknownOrOutOfRangeIsRefused) {
  VirtualNetworkPort port("127.0.0.1:0");
  for (const std::string& address : {port.address(), std::string("no-such-host.invalid:9100"),
                                     std::string("127.0.0.1:99999"), std::string("printer")}) {
    EXPECT_THROW(VirtualNetworkPort{address}, std::runtime_error) << address;
  }
}

}  // namespace
}  // namespace receipt
