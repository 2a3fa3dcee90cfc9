// receipt-sim: a virtual receipt printer. It opens a pseudo-terminal (the
// serial port) and, on request, a named pipe (the parallel port) and a TCP
// port (a network printer), prints where they are, and decodes whatever the
// console sends as the printer would, line by line, into a transcript; on
// exit it can draw the printed roll.
//
//   receipt-sim [--serial-link PATH] [--parallel PATH] [--tcp [HOST:]PORT]
//               [--transcript FILE] [--png FILE] [--quiet]
//   receipt-sim --help
//
// It runs until SIGINT, SIGTERM or SIGHUP.

#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "escpos_decoder.h"
#include "receipt_roll.h"
#include "virtual_network_port.h"
#include "virtual_ports.h"

namespace {

const char kUsage[] =
    "usage: receipt-sim [--serial-link PATH] [--parallel PATH] [--tcp [HOST:]PORT]\n"
    "                   [--transcript FILE] [--png FILE] [--quiet]\n"
    "  --serial-link PATH  also reach the serial side (a pseudo-terminal) through a\n"
    "                      symbolic link at PATH; give it to the console as PRINTDESK_COM1\n"
    "  --parallel PATH     create a named pipe at PATH as the parallel side; give it\n"
    "                      to the console as PRINTDESK_LPT1\n"
    "  --tcp [HOST:]PORT   listen on a TCP port as a network printer does (HOST\n"
    "                      127.0.0.1 unless given; PORT 0 takes a free one); type\n"
    "                      the address it prints in the console's parallel field\n"
    "  --transcript FILE   write what is printed to FILE (UTF-8, one event a line)\n"
    "  --png FILE          on exit, draw the printed receipt roll into FILE\n"
    "  --quiet             do not echo the transcript on standard output\n"
    "  --help              show this text\n"
    "Runs until interrupted (SIGINT, SIGTERM or SIGHUP).\n";

struct Options {
  std::string serialLink;
  std::string parallel;
  std::string tcp;
  std::string transcript;
  std::string png;
  bool quiet = false;
};

// Walks the arguments once and returns nullopt for an unknown name or for an option whose value is
// absent, which main answers with the usage text and status 2. A repeated option overwrites its
// earlier value, so the last one counts. "--help" is not known here: main handles it only when it
// is the sole argument.
std::optional<Options> ParseArguments(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    // Choosing the destination first lets all the value-taking options share one bounds check and
    // one assignment. With "--png out.png", target is &options.png, and the increment below
    // consumes "out.png" so that the loop does not see it as an option.
    std::string* target = arg == "--serial-link" ? &options.serialLink
                          : arg == "--parallel"  ? &options.parallel
                          : arg == "--tcp"       ? &options.tcp
                          : arg == "--transcript" ? &options.transcript
                          : arg == "--png"       ? &options.png
                                                 : nullptr;
    if (!target || i + 1 >= argc) return std::nullopt;
    *target = argv[++i];
  }
  return options;
}

// The handler writes to index 1 and main polls index 0, so a signal becomes ordinary input to the
// poll loop. It has to be global because a signal handler receives no context of its own.
int g_signalPipe[2] = {-1, -1};

// Does only what is allowed inside a signal handler: write() is async-signal-safe, whereas stream
// output or destructors are not. The result can be ignored because the write end is non-blocking
// and fails only when full, and then a wake-up byte is already waiting.
void OnSignal(int) {
  // The signal may land between a failed call and the code that reads its errno, so the
  // interrupted code must find the value unchanged.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

// Collects the decoded events of all ports in order of arrival, and writes each one out as it
// comes. The roll is kept for the whole run, since the picture is drawn from it only at the end.
class Printer {
 public:
  Printer(const Options& options) : options_(options) {
    if (!options.transcript.empty()) {
      transcript_.open(options.transcript, std::ios::binary | std::ios::trunc);
      if (!transcript_) throw std::runtime_error("cannot write " + options.transcript);
    }
  }

  void receive(receipt::Port port, const std::vector<receipt::ReceiptEvent>& events) {
    for (const receipt::ReceiptEvent& event : events) {
      // Stored first, because the transcript line is made from the stored entry, which pairs the
      // event with its port.
      roll_.push_back({port, event});
      const std::string line = receipt::TranscriptLine(roll_.back()) + "\n";
      if (transcript_.is_open()) transcript_ << line;
      if (!options_.quiet) std::cout << line;
    }
    // Flushed per batch, so that whoever follows the transcript sees each
    // line as soon as it is printed.
    if (transcript_.is_open()) transcript_.flush();
    std::cout.flush();
  }

  const std::vector<receipt::RollEntry>& roll() const { return roll_; }

 private:
  // A reference, not a copy: the Options object must outlive the printer. In main it is declared
  // outside the try block, so it does.
  const Options& options_;
  std::ofstream transcript_;
  std::vector<receipt::RollEntry> roll_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  // The ports live inside this block, so both a normal end and an exception run their destructors,
  // which remove the serial link and the named pipe. Failures here give status 1, as against 2 for
  // bad usage.
  try {
    // The pipe must exist before the handlers are installed, as they write to it. Installing them
    // before the ports are created means that a signal during start-up waits in the pipe until the
    // first poll, instead of killing the process with the link or pipe left behind.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

    // Opened ahead of the ports, so an unwritable transcript ends the run before anything is
    // created for them.
    Printer printer(*options);
    receipt::VirtualSerialPort serial(options->serialLink);
    std::unique_ptr<receipt::VirtualParallelPort> parallel;
    if (!options->parallel.empty())
      parallel = std::make_unique<receipt::VirtualParallelPort>(options->parallel);
    std::unique_ptr<receipt::VirtualNetworkPort> network;
    if (!options->tcp.empty()) network = std::make_unique<receipt::VirtualNetworkPort>(options->tcp);

    std::cout << "receipt-sim: serial port " << serial.devicePath() << "\n";
    if (!options->serialLink.empty())
      std::cout << "receipt-sim: serial link " << options->serialLink << "\n";
    if (parallel) std::cout << "receipt-sim: parallel port " << parallel->path() << "\n";
    if (network) std::cout << "receipt-sim: network port " << network->address() << "\n";
    if (!options->transcript.empty())
      std::cout << "receipt-sim: transcript " << options->transcript << "\n";
    // Printed once every port is open, and flushed by endl, so a script that waits for this line
    // can start sending at once.
    std::cout << "receipt-sim: ready" << std::endl;

    // Each port has its own decoder, so bytes arriving in turn from different ports are not mixed
    // into one stream.
    receipt::EscPosDecoder serialDecoder;
    receipt::EscPosDecoder parallelDecoder;
    // One stream across the network jobs, as across the parallel ones.
    receipt::EscPosDecoder networkDecoder;
    for (;;) {
      // Rebuilt on every pass because the network descriptor alternates between the listening
      // socket and the current connection. poll() ignores a descriptor of -1 and sets its revents
      // to 0, so the branches below never dereference a port that was not requested.
      pollfd fds[4] = {{g_signalPipe[0], POLLIN, 0},
                       {serial.fd(), POLLIN, 0},
                       {parallel ? parallel->fd() : -1, POLLIN, 0},
                       {network ? network->fd() : -1, POLLIN, 0}};
      if (poll(fds, 4, -1) < 0) {
        // A signal interrupts poll(); the next pass then finds the handler's byte in the pipe and
        // leaves the loop.
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      }
      if (fds[0].revents) break;
      // Any event counts, not just POLLIN: a hang-up or error must also reach read(), which is
      // where the network port notices that its connection has ended.
      if (fds[1].revents)
        printer.receive(receipt::Port::Serial, serialDecoder.feed(serial.read()));
      if (fds[2].revents)
        printer.receive(receipt::Port::Parallel, parallelDecoder.feed(parallel->read()));
      if (fds[3].revents)
        printer.receive(receipt::Port::Network, networkDecoder.feed(network->read()));
    }
    // Closes the three streams. Whatever events this yields must be received before the picture is
    // drawn, or they would be absent from it.
    printer.receive(receipt::Port::Serial, serialDecoder.finish());
    printer.receive(receipt::Port::Parallel, parallelDecoder.finish());
    printer.receive(receipt::Port::Network, networkDecoder.finish());

    if (!options->png.empty()) {
      // No window is ever shown; the picture is drawn off screen.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      // Qt is shown only the program name, so it does not interpret this tool's options.
      // QGuiApplication keeps a reference to this count, which therefore has to live as long as
      // the application object. The platform variable above is read during construction, so it
      // must already be set.
      int qtArgc = 1;
      QGuiApplication application(qtArgc, argv);
      if (!receipt::SaveReceiptPicture(printer.roll(), QString::fromStdString(options->png)))
        throw std::runtime_error("cannot write " + options->png);
      std::cout << "receipt-sim: receipt picture " << options->png << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "receipt-sim: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
