#pragma once
// What the virtual printer has printed so far, in order, and its picture.

#include <QString>

#include <string>
#include <vector>

#include "escpos_decoder.h"

namespace receipt {

enum class Port { Serial, Parallel, Network };

struct RollEntry {
  Port port;
  ReceiptEvent event;
};

// "serial   text    abc": the port, then the event as Describe() gives it.
std::string TranscriptLine(const RollEntry& entry);

// Renders the roll as a strip of 58 mm receipt paper (384 dots wide): text in
// a Chinese font, wrapped at the paper's edge; drawer pulses as red marks;
// other commands in grey. Each line is tagged S, P or N for the port it came
// through. Needs a QGuiApplication. Returns false when the file cannot be
// written.
bool SaveReceiptPicture(const std::vector<RollEntry>& roll, const QString& path);

}  // namespace receipt
