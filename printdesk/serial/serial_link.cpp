/*
 * Turns the component's exceptions on start and stop into false; why a device would not open
 * remains in its lastFailure.
 */
#include "printdesk/serial/serial_link.h"

#include <exception>

namespace printdesk {

bool OpenComPort(TComm& comm, const QString& portName, std::int32_t baudRate) {
  try {
    TComm::Settings& settings = comm.settings();
    settings.CommName = portName;
    settings.BaudRate = static_cast<std::uint32_t>(baudRate);
    settings.Parity = TComm::TParity::None;
    settings.ParityCheck = false;
    // Both flags default to true, and either one left on would select software flow control.
    settings.Outx_XonXoffFlow = false;
    settings.Inx_XonXoffFlow = false;
    comm.StartComm();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CloseComPort(TComm& comm) {
  try {
    comm.StopComm();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// True means queued only; the device may still fail before taking the bytes.
bool WriteComPort(TComm& comm, const char* data, std::int64_t length) {
  return comm.WriteCommData(data, length);
}

}  // namespace printdesk
