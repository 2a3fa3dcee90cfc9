#pragma once
// The end a network printer offers the console: a listening TCP socket
// standing in for its raw printing port ("port 9100").

#include <string>

namespace receipt {

class VirtualNetworkPort {
 public:
  // Listens on `address`: "PORT", "HOST:PORT" or "[IPv6]:PORT". Without a
  // HOST only this machine may connect (127.0.0.1); port 0 takes a free one.
  explicit VirtualNetworkPort(const std::string& address);
  ~VirtualNetworkPort();
  VirtualNetworkPort(const VirtualNetworkPort&) = delete;
  VirtualNetworkPort& operator=(const VirtualNetworkPort&) = delete;

  // What to poll for input: the connection being served, or the listening
  // socket while there is none. Like a printer, it serves one connection at
  // a time; the next waits to be accepted until that one ends.
  int fd() const { return connection_ >= 0 ? connection_ : listener_; }
  // Where it listens, with the port it really took ("127.0.0.1:9100").
  const std::string& address() const { return address_; }
  // Accepts a waiting connection, or reads what the one being served sent,
  // and closes it once the console has ended it. Empty when nothing arrived.
  std::string read();

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::string address_;
};

}  // namespace receipt
