// Jet OLE DB connection strings: "Provider=...;Data Source=...;Jet OLEDB:Database Password=...;".
#pragma once

#include <string>
#include <string_view>

namespace jet {

struct ConnectionString {
  std::string provider;
  std::string dataSource;
  std::string password;
};

// The provider name that JetEngine stands in for.
inline constexpr std::string_view kJetProvider = "Microsoft.Jet.OLEDB.4.0";

// Quotes a value so that ';', '=', quotes or surrounding blanks in it can
// neither end the value nor add a key: values that need it are enclosed in
// double quotes with inner double quotes doubled.
std::string QuoteConnectionValue(std::string_view value);

// Builds the one connection-string format from a path and a password,
// quoting both values.
std::string BuildConnectionString(std::string_view dataSource, std::string_view password);

// Parses a connection string, undoing the quoting above. Throws JetError
// (BadConnectionString, UnknownProvider).
ConnectionString ParseConnectionString(std::string_view text);

}  // namespace jet
