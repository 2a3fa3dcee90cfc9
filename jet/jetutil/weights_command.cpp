#include <cstdio>
#include <set>
#include <utility>

#include "common/utf.h"
#include "jet/table/database.h"
#include "jet/jetutil/commands.h"
#include "jet/index/keys/learn_weights.h"

namespace jet::jetutil {

// jetutil weights DB: each weight the file's intact index keys give a
// character that its sort order weighs apart (a Chinese ideograph in 2052),
// one line per character and weight, where first seen:
// U+XXXX<TAB>CHAR<TAB>WEIGHT<TAB>TABLE<TAB>INDEX. A character with two
// weights prints two lines; what to make of that is the reader's.
int RunWeights(std::vector<std::string> args) {
  const std::string password = TakeSourcePassword(args);
  if (args.size() != 1) throw UsageError("usage: jetutil weights DB");
  auto db = Database::Open(args[0], password);
  std::set<std::pair<char16_t, std::uint16_t>> printed;
  ForEachLearnedWeight(db->file(), [&](const WeightSighting& s) {
    if (!printed.emplace(s.weight.c, s.weight.weight).second) return;
    const std::string text = common::Utf16ToUtf8(std::u16string(1, s.weight.c));
    std::printf("U+%04X\t%s\t%04x\t%s\t%s\n", static_cast<unsigned>(s.weight.c), text.c_str(),
                static_cast<unsigned>(s.weight.weight), s.table.c_str(), s.index.c_str());
  });
  return 0;
}

}  // namespace jet::jetutil
