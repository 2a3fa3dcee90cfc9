#include "jet/engine/connection_string.h"

#include <cctype>
#include <optional>

#include "jet/base/jet_error.h"

namespace jet {
namespace {

// Connection strings follow the OLE DB rules: "key=value" pairs separated by
// ';', blanks around keys and values ignored, keys case-insensitive ('=' in a
// key written "=="), a value that starts with a double or single quote runs to
// the matching quote with that quote doubled inside. Values are never echoed
// in messages: one of them is a password.

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Bad(const std::string& what) {
  throw JetError(ErrorKind::BadConnectionString, "connection string: " + what);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Returns the next key (lower case, blanks collapsed at both ends) and its
  // value, or nothing at the end of the string.
  std::optional<std::pair<std::string, std::string>> Next() {
    while (pos_ < text_.size() && (IsBlank(text_[pos_]) || text_[pos_] == ';')) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    std::string key = ReadKey();
    std::string value = ReadValue();
    return std::make_pair(std::move(key), std::move(value));
  }

 private:
  std::string ReadKey() {
    std::string key;
    for (;;) {
      if (pos_ >= text_.size()) Bad("a key without '=' at the end");
      char c = text_[pos_];
      if (c == ';') Bad("a key without '='");
      if (c == '=') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') {
          key += '=';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      key += c;
      ++pos_;
    }
    std::string_view trimmed = TrimBlanks(key);
    if (trimmed.empty()) Bad("an empty key");
    return Lower(trimmed);
  }

  std::string ReadValue() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
      const char quote = text_[pos_++];
      std::string value;
      for (;;) {
        if (pos_ >= text_.size()) Bad("a quoted value without its closing quote");
        char c = text_[pos_++];
        if (c == quote) {
          if (pos_ < text_.size() && text_[pos_] == quote) {
            value += quote;
            ++pos_;
            continue;
          }
          break;
        }
        value += c;
      }
      while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
      if (pos_ < text_.size() && text_[pos_] != ';') Bad("text after a quoted value");
      return value;
    }
    std::size_t end = text_.find(';', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view raw = TrimBlanks(text_.substr(pos_, end - pos_));
    pos_ = end;
    return std::string(raw);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool NeedsQuoting(std::string_view value) {
  if (value.empty()) return false;
  if (IsBlank(value.front()) || IsBlank(value.back())) return true;
  for (char c : value) {
    if (c == ';' || c == '"' || c == '\'' || c == '=' || static_cast<unsigned char>(c) < 0x20) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string QuoteConnectionValue(std::string_view value) {
  if (!NeedsQuoting(value)) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string BuildConnectionString(std::string_view dataSource, std::string_view password) {
  return std::string("Provider=") + std::string(kJetProvider) +
         ";Data Source=" + QuoteConnectionValue(dataSource) +
         ";Jet OLEDB:Database Password=" + QuoteConnectionValue(password) + ";";
}

ConnectionString ParseConnectionString(std::string_view text) {
  ConnectionString result;
  bool haveProvider = false, haveSource = false, havePassword = false;
  // A key given twice is refused rather than resolved (OLE DB lets the last
  // one win): a second "Data Source" or password can only come from a value
  // that escaped its quoting, and must not silently redirect the work.
  auto once = [](bool& seen, const char* name) {
    if (seen) Bad(std::string("the key '") + name + "' appears twice");
    seen = true;
  };
  Parser parser(text);
  while (auto pair = parser.Next()) {
    const std::string& key = pair->first;
    if (key == "provider") {
      once(haveProvider, "Provider");
      result.provider = std::move(pair->second);
    } else if (key == "data source") {
      once(haveSource, "Data Source");
      result.dataSource = std::move(pair->second);
    } else if (key == "jet oledb:database password") {
      once(havePassword, "Jet OLEDB:Database Password");
      result.password = std::move(pair->second);
    } else if (key == "user id" || key == "mode" || key == "persist security info") {
      // Accepted by Jet and meaningless here: there is no workgroup security
      // and the source is always opened read-only, locked against writers.
    } else {
      // Not echoed: a misquoted password can spill into what parses as a key.
      Bad("an unsupported key");
    }
  }
  if (!haveProvider) Bad("no Provider");
  if (Lower(result.provider) != Lower(kJetProvider)) {
    throw JetError(ErrorKind::UnknownProvider,
                   "connection string: the provider is not " + std::string(kJetProvider));
  }
  if (!haveSource || result.dataSource.empty()) Bad("no Data Source");
  return result;
}

}  // namespace jet
