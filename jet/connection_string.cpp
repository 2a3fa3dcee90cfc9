/*
 * Builds Jet connection strings from a data source and password, passing both through one quoting
 * helper; parsing throws for every input.
 */
#include "jet/connection_string.h"

#include "jet/jet_error.h"

namespace jet {

// Placeholder until the full parser lands: only the quoting contract.
std::string QuoteConnectionValue(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // Doubling an inner quote keeps it from ending the value early: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string BuildConnectionString(std::string_view dataSource, std::string_view password) {
  // Quoting keeps a ';' in either value from starting a new key; an empty password becomes "".
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(dataSource) +
         ";Jet OLEDB:Database Password=" + QuoteConnectionValue(password) + ";";
}

ConnectionString ParseConnectionString(std::string_view) {
  throw JetError(ErrorKind::NotImplemented, "connection strings are not parsed yet");
}

}  // namespace jet
