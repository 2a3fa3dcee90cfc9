/*
 * Routes a job's open, write and close to network_ or to the platform's device functions, by the
 * kind of name. Because open refuses while either is open, at most one of them is in use, and
 * write and close need only ask network_ which it is.
 */
#include "printdesk/core/parallel_port_writer.h"

#include "printdesk/core/parallel_port_names.h"

namespace printdesk {

bool ParallelPortWriter::open(const std::string& utf8Name, std::stop_token stop) {
  if (isOpen()) throw ParallelPortError("parallel port already open: " + name_);
  if (utf8Name.empty()) throw ParallelPortError("no parallel port named");
  if (ClassifyParallelName(utf8Name) != ParallelTarget::NetworkPrinter) {
    openDevice(utf8Name);
    return true;
  }
  // Safe to dereference: ClassifyParallelName answers NetworkPrinter only when this same parse
  // succeeds.
  const NetworkPrinterAddress address = *NetworkPrinterAddressOf(utf8Name);
  // Refused here, before any lookup: a mistyped port is no file to create.
  if (address.port < 1 || address.port > 65535)
    throw ParallelPortError(utf8Name + ": no such TCP port (ports run from 1 to 65535)");
  if (!network_.connect(address, utf8Name, kPrinterConnectTimeout, stop)) return false;
  name_ = utf8Name;
  return true;
}

bool ParallelPortWriter::write(const Payload& bytes, std::stop_token stop) {
  if (!isOpen()) throw ParallelPortError("parallel port not open");
  return network_.isOpen() ? network_.write(bytes, stop) : writeDevice(bytes, stop);
}

void ParallelPortWriter::close() {
  if (network_.isOpen())
    network_.close();
  else
    closeDevice();
}

}  // namespace printdesk
