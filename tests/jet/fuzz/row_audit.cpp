#include "row_audit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "jet/table/catalog.h"
#include "jet/page/data_page.h"
#include "jet/base/jet_error.h"
#include "jet/page/overflow_row.h"
#include "page_mutation.h"

namespace jet_fuzz {
namespace {

using Kind = jet::RepairChange::Kind;

constexpr std::uint8_t kDataPageType = 0x01;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The copy's row is `candidate` with some of the given columns' long values
// nulled by the repair.
bool SameButNulled(const std::string& row, const std::string& candidate, const std::set<std::size_t>& nulled) {
  const std::vector<std::string> a = Split(row);
  const std::vector<std::string> b = Split(candidate);
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c] != b[c] && !(nulled.count(c) != 0 && a[c] == "\\N")) return false;
  }
  return true;
}

class Audit {
 public:
  Audit(const SeedDatabase& seed, const std::uint8_t* data, std::size_t size, jet::PageFile& source,
        jet::PageFile& copy, const jet::RepairReport& report)
      : seed_(seed), data_(data), size_(size), source_(source), copy_(copy), report_(report) {}

  std::string Run() {
    // A header damaged into naming an encoding key re-reads every page: the
    // seed no longer tells what any row should be.
    if (source_.header().encoded()) return "";
    ReadSource();
    CollectChangedRows();
    CollectRestoredRows();
    if (std::string fault = MatchCopy(); !fault.empty()) return fault;
    return CountLosses();
  }

 private:
  // A table of the seed by its definition page.
  const TableRows* SeedTable(std::uint32_t defPage) const {
    for (const TableRows& t : seed_.tables) {
      if (t.def.page == defPage) return &t;
    }
    return nullptr;
  }
  const TableRows* SeedTable(const std::string& name) const {
    for (const TableRows& t : seed_.tables) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }

  void ReadSource() {
    try {
      sourceCatalog_ = jet::Catalog::Read(source_);
    } catch (const jet::JetError&) {
      sourceCatalog_ = seed_.catalog;
    }
    for (const jet::CatalogEntry& t : sourceCatalog_.Tables()) sourceTables_.emplace(t.tablePage(), t.name);
  }

  // The names a table defined on page `defPage` goes by, in the seed and in
  // the damaged source (a damaged catalog row may rename it).
  std::set<std::string> NamesOfTable(std::uint32_t defPage) const {
    std::set<std::string> names;
    if (const TableRows* t = SeedTable(defPage)) names.insert(t->name);
    if (auto it = sourceTables_.find(defPage); it != sourceTables_.end()) names.insert(it->second);
    // What the repair calls a table whose catalog row cannot be read.
    names.insert("table on page " + std::to_string(defPage));
    return names;
  }

  // The definitions to read a row of table `defPage` with: the seed's, and
  // the source's where the row's page changed. A row of an unchanged page is
  // read with the seed's only: a damaged definition that reads the same
  // bytes as other values invents rows, which the assertion is there to catch.
  std::vector<jet::TableDef> DefinitionsOf(std::uint32_t defPage, bool pageChanged) {
    std::vector<jet::TableDef> defs;
    if (const TableRows* t = SeedTable(defPage)) defs.push_back(t->def);
    if (pageChanged || defs.empty()) {
      try {
        defs.push_back(jet::ReadTableDef(source_, defPage));
      } catch (const jet::JetError&) {
      }
    }
    return defs;
  }

  // Adds the row at `at` of the source, on a page the mutation left as it
  // was, to `into`.
  void AddSourceRow(std::uint32_t defPage, jet::RowPointer at, std::map<std::string, std::multiset<std::string>>& into) {
    const std::vector<jet::TableDef> defs = DefinitionsOf(defPage, false);
    for (const std::string& name : NamesOfTable(defPage)) {
      for (const jet::TableDef& def : defs) {
        if (auto line = RowTextAt(source_, def, name, {}, at)) into[name].insert(*line);
      }
    }
  }

  // Adds every row of a changed data page, deleted ones too (a changed flag
  // may bring one back). Where a row's offset is damaged, the reader refuses
  // the whole page, but the repair reads its other rows, each bounded by the
  // start of the sound row before it, as here.
  void AddPageRows(const jet::Page& page) {
    const std::uint8_t* b = page.bytes.data();
    auto u16 = [b](std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
    const std::uint32_t owner = u16(jet::kDataPageOwnerOffset) | std::uint32_t{u16(jet::kDataPageOwnerOffset + 2)} << 16;
    const std::size_t count = u16(jet::kDataPageRowCountOffset);
    const std::size_t tableEnd = jet::kDataPageRowTableOffset + 2 * count;
    if (tableEnd > kPage) return;
    const std::vector<jet::TableDef> defs = DefinitionsOf(owner, true);
    const std::set<std::string> names = NamesOfTable(owner);
    std::size_t end = kPage;
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint16_t raw = u16(jet::kDataPageRowTableOffset + 2 * r);
      const std::size_t start = raw & jet::kRowOffsetMask;
      if (start < tableEnd || start > end) continue;
      jet::Bytes bytes(b + start, end - start);
      end = start;
      jet::OverflowData data;
      // A moved row whose pointer leads nowhere may be a plain row whose
      // flag the damage set: it is read as it stands.
      if ((raw & jet::kRowOverflowFlag) != 0 && jet::FollowOverflowRow(source_, owner, bytes, data).empty()) {
        bytes = data.bytes;
      }
      for (const std::string& name : names) {
        for (const jet::TableDef& def : defs) {
          try {
            changed_[name].insert(RowText(source_, def, name, {}, bytes, BrokenLongValues::AsNull));
          } catch (const jet::JetError&) {
          }
        }
      }
    }
  }

  // Rows of pages the mutation changed may come out changed; rows whose
  // overflow data or long values lie on such pages too.
  void CollectChangedRows() {
    const std::size_t pages = size_ / kPage;
    const std::size_t seedPages = seed_.bytes.size() / kPage;
    std::set<std::uint32_t> owners;
    bool longValues = false;
    for (std::size_t p = 0; p < std::max(pages, seedPages); ++p) {
      const std::uint8_t* was = p < seedPages ? seed_.bytes.data() + p * kPage : nullptr;
      const std::uint8_t* is = p < pages ? data_ + p * kPage : nullptr;
      if (was != nullptr && is != nullptr && std::memcmp(was, is, kPage) == 0) continue;
      changedPages_.insert(static_cast<std::uint32_t>(p));
      if (was != nullptr && was[0] == kDataPageType) {
        if (std::memcmp(was + jet::kDataPageOwnerOffset, "LVAL", 4) == 0) longValues = true;
        std::uint32_t owner = 0;
        std::memcpy(&owner, was + jet::kDataPageOwnerOffset, 4);
        owners.insert(owner);
      }
      if (is == nullptr) continue;
      jet::PageRef page;
      try {
        page = source_.Read(static_cast<std::uint32_t>(p));
      } catch (const jet::JetError&) {
        continue;
      }
      const std::uint8_t* bytes = page->bytes.data();
      if (bytes[0] != kDataPageType) continue;
      if (std::memcmp(bytes + jet::kDataPageOwnerOffset, "LVAL", 4) == 0) {
        longValues = true;
        continue;
      }
      std::uint32_t owner = 0;
      std::memcpy(&owner, bytes + jet::kDataPageOwnerOffset, 4);
      owners.insert(owner);
      AddPageRows(*page);
    }
    for (const TableRows& t : seed_.tables) {
      const bool hasLongValues = std::any_of(t.def.columns.begin(), t.def.columns.end(),
                                             [](const jet::Column& c) { return c.isLongValue(); });
      if (owners.count(t.def.page) == 0 && !(longValues && hasLongValues)) continue;
      // Read with the seed's definition only (see DefinitionsOf).
      const std::set<std::string> names = NamesOfTable(t.def.page);
      for (const TableRow& row : t.rows) {
        if (auto line = RowTextAt(source_, t.def, t.name, {}, row.at)) {
          for (const std::string& name : names) changed_[name].insert(*line);
        }
        if (changedPages_.count(row.at.page) != 0) ++touched_[t.name];
      }
    }
  }

  // Documented: a row on a page the maps disagree about may come back, listed.
  void CollectRestoredRows() {
    for (const jet::RepairChange& change : report_.changes) {
      if (change.kind != Kind::RestoredRow) continue;
      for (const auto& [defPage, name] : sourceTables_) {
        if (name == change.table) AddSourceRow(defPage, {change.page, change.row}, restored_);
      }
      if (const TableRows* t = SeedTable(change.table)) AddSourceRow(t->def.page, {change.page, change.row}, restored_);
    }
  }

  // The seed table a table of the copy stands for: the same name, or the
  // table defined on the same page of the source under a damaged name.
  const TableRows* OriginOf(const std::string& name) const {
    if (const TableRows* t = SeedTable(name)) return t;
    for (const auto& [defPage, sourceName] : sourceTables_) {
      if (sourceName == name) return SeedTable(defPage);
    }
    return nullptr;
  }

  static bool Take(std::multiset<std::string>& pool, const std::string& line) {
    auto it = pool.find(line);
    if (it == pool.end()) return false;
    pool.erase(it);
    return true;
  }
  static bool TakeNulled(std::multiset<std::string>& pool, const std::string& line, const std::set<std::size_t>& nulled) {
    if (nulled.empty()) return false;
    for (auto it = pool.begin(); it != pool.end(); ++it) {
      if (SameButNulled(line, *it, nulled)) {
        pool.erase(it);
        return true;
      }
    }
    return false;
  }

  std::string MatchCopy() {
    std::vector<TableRows> tables;
    try {
      const jet::Catalog catalog = jet::Catalog::Read(copy_);
      // Ids as the damaged source gives them, else as the seed does (the
      // damage may have hidden a table's catalog row the repair brought back).
      IdMap ids = IdsBefore(catalog, sourceCatalog_);
      ids.merge(IdsBefore(catalog, seed_.catalog));
      tables = ReadAllRows(copy_, catalog, ids);
    } catch (const jet::JetError& e) {
      return std::string("a row of the copy does not read: ") + e.what();
    }
    for (const TableRows& table : tables) {
      const TableRows* origin = OriginOf(table.name);
      std::multiset<std::string> seedRows;
      if (origin != nullptr) {
        for (const TableRow& row : origin->rows) seedRows.insert(row.line);
      }
      std::set<std::size_t> nulled;
      for (const jet::RepairChange& change : report_.changes) {
        if (change.kind != Kind::NulledValue || change.table != table.name) continue;
        for (std::size_t c = 0; c < table.def.columns.size(); ++c) {
          if (table.def.columns[c].name == change.object) nulled.insert(c);
        }
      }
      std::multiset<std::string>& changed = changed_[table.name];
      if (origin != nullptr && origin->name != table.name) {
        changed.insert(changed_[origin->name].begin(), changed_[origin->name].end());
      }
      std::multiset<std::string>& restored = restored_[table.name];
      std::uint64_t& kept = kept_[origin != nullptr ? origin->name : table.name];
      for (const TableRow& row : table.rows) {
        if (Take(seedRows, row.line) || Take(changed, row.line) || TakeNulled(seedRows, row.line, nulled) ||
            TakeNulled(changed, row.line, nulled)) {
          ++kept;
        } else if (!Take(restored, row.line)) {
          return "table \"" + table.name + "\" of the copy holds a row that is not a row of the seed " + seed_.name +
                 " nor one the damage touched or the report lists as restored: " + row.line;
        }
      }
    }
    return "";
  }

  std::string CountLosses() const {
    for (const TableRows& t : seed_.tables) {
      // The report names a table as the damaged source does.
      std::set<std::string> names = NamesOfTable(t.def.page);
      std::uint64_t listed = 0;
      std::uint64_t uncounted = 0;
      bool lostWhole = false;
      for (const jet::RepairChange& change : report_.changes) {
        if (names.count(change.table) == 0) continue;
        listed += change.RowsLost();
        // Listed with its values as kept out on the maps' word (see
        // "Which rows come back"): accounted for, though not a loss.
        if (change.kind == Kind::UnrestoredRow) ++listed;
        lostWhole = lostWhole || change.kind == Kind::LostTable;
        if (change.kind == Kind::CorrectedCount && change.recorded > change.found) {
          uncounted += change.recorded - change.found;
        }
      }
      // A row the mutation flagged deleted (or cut from its page's row
      // count) looks like one Access deleted while leaving the count stale,
      // which the repair corrects and lists as such rather than as a loss.
      // Only rows whose page the mutation touched are forgiven so.
      const auto touched = touched_.find(t.name);
      const std::uint64_t touchedRows = touched == touched_.end() ? 0 : touched->second;
      listed += std::min(uncounted, touchedRows);
      // Losses are counted against the recorded count; where the seed's was
      // stale (as Access leaves system tables'), that many rows of a damaged
      // page cannot be counted by anyone.
      const std::uint64_t stale = t.rows.size() > t.def.rowCount ? t.rows.size() - t.def.rowCount : 0;
      listed += std::min(stale, touchedRows);
      const auto kept = kept_.find(t.name);
      const std::uint64_t present = kept == kept_.end() ? 0 : kept->second;
      if (lostWhole || present + listed >= t.rows.size()) continue;
      return "table \"" + t.name + "\": " + std::to_string(t.rows.size() - present) + " of the " +
             std::to_string(t.rows.size()) + " rows of the seed " + seed_.name +
             " are not in the copy, and the report accounts for " + std::to_string(listed);
    }
    return "";
  }

  const SeedDatabase& seed_;
  const std::uint8_t* data_;
  std::size_t size_;
  jet::PageFile& source_;
  jet::PageFile& copy_;
  const jet::RepairReport& report_;
  jet::Catalog sourceCatalog_;
  std::map<std::uint32_t, std::string> sourceTables_;  // by definition page
  std::map<std::string, std::multiset<std::string>> changed_;
  std::map<std::string, std::multiset<std::string>> restored_;
  std::map<std::string, std::uint64_t> kept_;  // rows of the copy standing for the seed table's
  std::set<std::uint32_t> changedPages_;
  std::map<std::string, std::uint64_t> touched_;  // seed rows on pages the mutation changed, by table
};

}  // namespace

std::string AuditRows(const SeedDatabase& seed, const std::uint8_t* data, std::size_t size, jet::PageFile& source,
                      jet::PageFile& copy, const jet::RepairReport& report) {
  return Audit(seed, data, size, source, copy, report).Run();
}

}  // namespace jet_fuzz
