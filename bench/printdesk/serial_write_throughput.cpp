// WriteComPort against the line itself: a run of printer lines into a
// pseudo-terminal at 921600 baud, timed until the last byte has been read on
// the other side, beside the wire time of those bytes (10 bits a byte) and a
// plain write() loop, which a pseudo-terminal lets run at memory speed. The
// link hands the port no more than the line carries. Goal: the link takes at
// most 1.1 times the wire time, so the line is kept busy.

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/serial/serial_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using printdesk::bench::PseudoTerminal;

constexpr std::int32_t kBaudRate = 921600;

std::vector<printdesk::Payload> Lines(int count) {
  std::vector<printdesk::Payload> lines;
  for (int i = 2; i < count + 2; ++i)
    lines.push_back(printdesk::NumberedLine(i, "Hello!Print on KXT200. 欢迎使用打印机测试程序!"));
  return lines;
}

std::size_t TotalBytes(const std::vector<printdesk::Payload>& lines) {
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size();
  return total;
}

double PlainWrites(const std::vector<printdesk::Payload>& lines) {
  PseudoTerminal pty;
  const int fd = pty.openWritingSide();
  const auto start = Clock::now();
  std::thread reader([&] { pty.drain(TotalBytes(lines)); });
  for (const auto& line : lines) {
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
      if (wrote <= 0) std::abort();
      done += static_cast<std::size_t>(wrote);
    }
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds;
}

double LinkWrites(const std::vector<printdesk::Payload>& lines) {
  PseudoTerminal pty;
  printdesk::TComm comm;
  if (!printdesk::OpenComPort(comm, QString::fromStdString(pty.devicePath()), kBaudRate)) std::abort();
  const auto start = Clock::now();
  std::thread reader([&] { pty.drain(TotalBytes(lines)); });
  for (const auto& line : lines)
    if (!printdesk::WriteComPort(comm, line.data(), static_cast<std::int64_t>(line.size())))
      std::abort();
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  printdesk::CloseComPort(comm);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  const auto lines = Lines(count);
  std::vector<double> plain;
  std::vector<double> link;
  for (int round = 0; round < 5; ++round) {
    plain.push_back(PlainWrites(lines));
    link.push_back(LinkWrites(lines));
  }
  const double mib = static_cast<double>(TotalBytes(lines)) / (1024.0 * 1024.0);
  std::printf("%d lines, %.1f MiB, median of 5 rounds\n", count, mib);
  std::printf("plain write() loop: %.3f s (%.1f MiB/s)\n", Median(plain), mib / Median(plain));
  std::printf("WriteComPort:       %.3f s (%.1f MiB/s)\n", Median(link), mib / Median(link));
  const double wire = static_cast<double>(TotalBytes(lines)) * 10 / kBaudRate;
  std::printf("wire time at %d baud:  %.3f s\n", kBaudRate, wire);
  std::printf("ratio WriteComPort / wire time: %.2f (goal <= 1.1)\n", Median(link) / wire);
  return 0;
}
