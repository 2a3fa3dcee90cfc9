#pragma once
// The console's three operations on its serial line, over the component that
// the window owns. None of them raises.

#include <QString>

#include <cstdint>

#include "printdesk/serial/tcomm.h"

namespace printdesk {

// Sets the port, speed and line settings and starts the component. The line
// runs 8 data bits, no parity, 1 stop bit and no flow control, which is what
// the window reports (",n,8,1"). The speed is taken as unsigned, so -1 is
// 4294967295: a speed the device refuses fails the open and leaves the port
// closed. Does not close a port that is open: callers close first.
bool OpenComPort(TComm& comm, const QString& portName, std::int32_t baudRate);

// Stops the component; true also when nothing was open.
bool CloseComPort(TComm& comm);

// Queues the whole payload, whatever its length. False when nothing was
// queued: the link is closed, the length is zero, or the writer has failed.
bool WriteComPort(TComm& comm, const char* data, std::int64_t length);

}  // namespace printdesk
