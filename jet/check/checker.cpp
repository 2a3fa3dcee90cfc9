#include "jet/check/checker.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/utf.h"
#include "jet/table/catalog.h"
#include "jet/page/data_page.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/index_tree.h"
#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/base/page_observer.h"
#include "jet/table/row.h"
#include "jet/table/row_frame.h"
#include "jet/check/row_set.h"
#include "jet/base/text.h"
#include "jet/table/table_def.h"
#include "jet/table/table_def_check.h"
#include "jet/page/usage_map.h"

namespace jet {

std::string Finding::Text() const { return structure + " on page " + std::to_string(page) + ": " + what; }

namespace {

// A badly damaged file could produce a finding per row; past this many the
// report says how many more there were instead of growing without bound.
constexpr std::size_t kMaxFindings = 10000;
// Rows that one index misses or repeats are listed up to this many each.
constexpr std::size_t kMaxRowExamples = 5;
// Label shared by the pages that hold usage-map rows: many maps share a page.
constexpr const char* kUsageMapRows = "usage map rows";

std::string RowText(RowPointer p) { return std::to_string(p.page) + ":" + std::to_string(p.row); }

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

constexpr const char* kCatalogName = "MSysObjects";

// A column that no live row may leave null: it is in an index that Access
// marks required or in a primary key.
struct RequiredColumn {
  std::size_t position = 0;  // into TableDef::columns
  std::string indexName;
};

// One column of an index key: where its value is in a split row, and how it
// is encoded.
struct KeyColumn {
  std::size_t position = 0;  // into TableDef::columns
  bool ascending = true;
  TextSortOrder order;
};

std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// A key pattern as hex, each weight its sort order decides (a Chinese
// ideograph's in 2052) as "????": only the rest is known from the row.
std::string PatternText(const KeyPattern& pattern) {
  std::string text = HexText(pattern.bytes);
  for (const KeyPattern::Hole& hole : pattern.holes) text.replace(2 * hole.offset, 4, "????");
  return text;
}

// How a present field of a column is held to its type.
enum class FieldRule : std::uint8_t {
  None,       // Boolean (its value is its null-mask bit) and variable-length types
  Width,      // a fixed-width type: at least its width
  LongValue,  // memo and OLE: inline or followed to its rows
};

// What the checks of one table share while its pages are walked.
struct TableContext {
  const TableDef& def;
  const std::string& label;
  std::vector<RequiredColumn> required;
  // Per column (as TableDef::columns): who owns the long-value pages its
  // values use, and those pages, each listed once per run of rows on it.
  std::vector<std::uint32_t> longValueOwners;
  std::vector<std::vector<std::uint32_t>> longValuePages;
  std::uint32_t rowsOwner = 0;
  RowFrameShape shape;
  // Per column (as TableDef::columns), worked out once for all its rows.
  std::vector<FieldRule> rules;
  std::vector<std::size_t> widths;
};

// Where a row (and one of its columns) is, as numbers: the text is made only
// for a finding, so the clean path builds none.
struct RowSite {
  TableContext& table;
  RowPointer at;
  std::size_t column = SIZE_MAX;  // into TableDef::columns; none when SIZE_MAX
  std::string Text() const {
    std::string text = "row " + std::to_string(at.page) + ":" + std::to_string(at.row) + " of " + table.label;
    if (column != SIZE_MAX) text += ", column \"" + table.def.columns[column].name + "\"";
    return text;
  }
  RowSite WithColumn(std::size_t c) const { return {table, at, c}; }
};

// A worker's walk over a range of a table's data pages, kept in order for
// the checking thread to carry out as if it had walked the pages itself:
// what the walk found, the pages it claimed, the rows it used.
struct PageWalk {
  enum class Kind : std::uint8_t { Finding, DroppedFinding, Claim, Reference };
  struct Event {
    Kind kind;
    std::uint32_t page = 0;   // Claim: the page; Reference: the row's page
    std::uint32_t value = 0;  // Claim: the owner; Reference: the row
    const char* structure = nullptr;  // Claim
  };
  // Rows used by the tables walked before, read only while workers run.
  const FileRowSet* earlierReferences = nullptr;
  std::unordered_set<std::uint64_t> references;  // rows this walk used
  std::vector<Event> events;
  std::vector<Finding> findings;  // one per Kind::Finding, in order
  std::uint64_t liveRows = 0;
  std::exception_ptr failure;  // what stopped the walk, after its events

  static std::uint64_t Key(RowPointer row) { return (std::uint64_t{row.page} << 8) | row.row; }
  void Clear() {
    references.clear();
    events.clear();
    findings.clear();
    liveRows = 0;
    failure = nullptr;
  }
};

// Index entries whose keys wait to be held to their rows, the keys packed
// one after another.
struct KeyBatch {
  static constexpr std::size_t kEntries = 16384;
  std::vector<RowPointer> rows;
  std::vector<std::uint32_t> leaves;  // the leaf page of each entry
  std::vector<std::uint8_t> keys;
  std::vector<std::size_t> keyEnds;

  std::size_t size() const { return rows.size(); }
  void Push(RowPointer row, std::uint32_t leaf, std::span<const std::uint8_t> key) {
    rows.push_back(row);
    leaves.push_back(leaf);
    keys.insert(keys.end(), key.begin(), key.end());
    keyEnds.push_back(keys.size());
  }
  std::span<const std::uint8_t> Key(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : keyEnds[i - 1];
    return {keys.data() + from, keyEnds[i] - from};
  }
  void Clear() {
    rows.clear();
    leaves.clear();
    keys.clear();
    keyEnds.clear();
  }
};

class Checker {
 public:
  Checker(PageFile& file, CheckOptions options)
      : file_(file), options_(options), pageCount_(file.pageCount()), owner_(pageCount_, 0) {}
  // A worker that walks data pages into `walk` (see WalkDataPages).
  Checker(PageFile& file, CheckOptions options, PageWalk& walk)
      : file_(file), options_(options), pageCount_(file.pageCount()), walk_(&walk) {}

  CheckReport Run() {
    report_.pageCount = pageCount_;
    if (!CheckHeader()) return Finish();
    std::optional<UsageMap> freePages = ReadMap(kGlobalUsageMap, "the global usage map", 0);
    CheckGlobalMapPage();
    std::vector<CatalogEntry> entries;
    std::vector<UnreadableCatalogRow> unreadable;
    try {
      const Catalog catalog = Catalog::Read(file_);
      entries = catalog.entries();
      unreadable = catalog.unreadable();
      CheckCatalogRows(entries);
    } catch (const JetError& e) {
      Add("catalog", kCatalogPage, e.what());
    }
    // MSysObjects is checked from its fixed place whatever its rows say:
    // damage that hides its own rows would otherwise hide every table.
    CatalogEntry catalogTable;
    catalogTable.id = static_cast<std::int32_t>(kCatalogPage);
    catalogTable.name = kCatalogName;
    catalogTable.type = kObjectTable;
    catalogTable.flags = kObjectSystemFlags;
    CheckTableGuarded(catalogTable);
    // A catalog row the catalog could not read is damage that the check of
    // MSysObjects' pages has found in its own words; said here only if not.
    for (const UnreadableCatalogRow& row : unreadable) {
      const bool found = std::any_of(report_.findings.begin(), report_.findings.end(), [&](const Finding& f) {
        return f.page == row.at.page && (f.structure == "data page" || f.structure == "row");
      });
      if (!found) Add("catalog", kCatalogPage, row.what);
    }
    std::unordered_map<std::uint32_t, std::string> tableAt{{kCatalogPage, kCatalogName}};
    for (const CatalogEntry& entry : entries) {
      if (!entry.isTable()) continue;
      const std::uint32_t page = entry.tablePage();
      if (page == kCatalogPage && entry.name == kCatalogName) continue;
      if (page < 2 || page >= pageCount_) {
        Add("catalog", kCatalogPage, "table " + Quote(entry.name) + " names definition page " +
                                         std::to_string(page) + ", outside the file");
        continue;
      }
      auto [it, fresh] = tableAt.emplace(page, entry.name);
      if (!fresh) {
        Add("catalog", kCatalogPage, "tables " + Quote(it->second) + " and " + Quote(entry.name) +
                                         " share definition page " + std::to_string(page));
        continue;
      }
      CheckTableGuarded(entry);
    }
    if (freePages) CheckFreePages(*freePages);
    if (options_.strict) {
      CheckSecondGlobalMap();
      CheckMapRowPageOwners();
    }
    CheckFileEnd(freePages ? &*freePages : nullptr);
    CountUnreachedPages(freePages ? &*freePages : nullptr);
    NoteLearnedWeights();
    return Finish();
  }

 private:
  void Add(std::string structure, std::uint32_t page, std::string what) {
    if (walk_ != nullptr) {
      // Past the limit a finding is only counted: this walk alone has
      // filled the report by then, whatever came before it.
      if (walk_->findings.size() < kMaxFindings) {
        walk_->events.push_back({PageWalk::Kind::Finding});
        walk_->findings.push_back({std::move(structure), page, std::move(what)});
      } else {
        walk_->events.push_back({PageWalk::Kind::DroppedFinding});
      }
      return;
    }
    if (report_.findings.size() < kMaxFindings) {
      report_.findings.push_back({std::move(structure), page, std::move(what)});
    } else {
      ++dropped_;
    }
  }

  // What Access itself leaves in sound files: a note, a finding only under
  // strict checking, which holds our own output to none. Not for a worker's
  // walk: its notes would have no order.
  void AddOrNote(std::string structure, std::uint32_t page, std::string what) {
    if (options_.strict) {
      Add(std::move(structure), page, std::move(what));
    } else if (report_.notes.size() < kMaxFindings) {
      report_.notes.push_back({std::move(structure), page, std::move(what)});
    }
  }

  // What cannot be verified exactly is information, never a finding.
  void Note(std::string structure, std::uint32_t page, std::string what) {
    if (report_.unverified.size() < kMaxFindings) {
      report_.unverified.push_back({std::move(structure), page, std::move(what)});
    }
  }

  CheckReport Finish() {
    if (dropped_ > 0) {
      report_.findings.push_back({"database", 0, std::to_string(dropped_) + " further findings not listed"});
    }
    return std::move(report_);
  }

  // Each structure below catches its own damage; this is the backstop
  // that keeps one table's surprise from hiding the other tables.
  void CheckTableGuarded(const CatalogEntry& entry) {
    try {
      CheckTable(entry);
    } catch (const JetError& e) {
      Add("table definition", entry.tablePage(), "table " + Quote(entry.name) + ": " + e.what());
    }
  }

  // The catalog describes itself: a row for MSysObjects on its fixed page,
  // and Access's other system tables beside it. Without them its rows were
  // lost or overwritten, and with them the file's list of tables.
  void CheckCatalogRows(const std::vector<CatalogEntry>& entries) {
    bool self = false;
    bool system = false;
    for (const CatalogEntry& entry : entries) {
      if (!entry.isTable() && IsTableDefinitionId(entry.id)) {
        Add("catalog", kCatalogPage, "object " + Quote(entry.name) + " has the id " + std::to_string(entry.id) +
                                         ", which only a table takes, but type " + std::to_string(entry.type));
      }
      if (!entry.isTable()) continue;
      if (entry.name == kCatalogName && entry.tablePage() == kCatalogPage) self = true;
      if (entry.isSystem()) system = true;
    }
    if (!self) Add("catalog", kCatalogPage, "no live row of MSysObjects describes MSysObjects itself");
    if (!system) Add("catalog", kCatalogPage, "the catalog lists no system tables");
  }

  // Records that owner holds page; a second, different owner is a finding.
  void Claim(std::uint32_t page, const std::string& owner, const char* structure) {
    Claim(page, OwnerId(owner), structure);
  }

  // The number that stands for an owner in the page table; the walk over
  // rows and long values claims pages by it, without a string each time.
  std::uint32_t OwnerId(const std::string& owner) {
    auto [it, fresh] = ownerIds_.emplace(owner, static_cast<std::uint32_t>(owners_.size() + 1));
    if (fresh) owners_.push_back(owner);
    return it->second;
  }

  void Claim(std::uint32_t page, std::uint32_t id, const char* structure) {
    if (walk_ != nullptr) {
      walk_->events.push_back({PageWalk::Kind::Claim, page, id, structure});
      return;
    }
    if (page >= pageCount_) {
      Add(structure, page, owners_[id - 1] + " claims a page past the end of the file");
      return;
    }
    if (owner_[page] == 0) {
      owner_[page] = id;
    } else if (owner_[page] != id) {
      Add(structure, page, "page belongs to both " + owners_[owner_[page] - 1] + " and " + owners_[id - 1]);
    }
  }

  std::string OwnerOf(std::uint32_t page) const {
    return page < pageCount_ && owner_[page] != 0 ? owners_[owner_[page] - 1] : std::string();
  }

  bool CheckHeader() {
    if (file_.fileSize() % kPageSize != 0) {
      Add("header", 0, "file size " + std::to_string(file_.fileSize()) + " is not a whole number of " +
                           std::to_string(kPageSize) + "-byte pages");
    }
    if (pageCount_ <= kCatalogPage) {
      Add("header", 0, "file has " + std::to_string(pageCount_) + " pages, too few for a catalog");
      return false;
    }
    Claim(0, "the header", "header");
    return true;
  }

  // Reads a usage map and claims the pages that store it.
  std::optional<UsageMap> ReadMap(RowPointer where, const std::string& label, std::uint32_t tablePage) {
    try {
      UsageMap map = UsageMap::Read(file_, where);
      Claim(where.page, kUsageMapRows, "usage map");
      for (std::uint32_t mapPage : map.mapPages()) {
        if (mapPage != 0) Claim(mapPage, "map pages of " + label, "usage map");
      }
      if (map.pagesPastEnd() > 0 && tablePage != 0) {
        Add("usage map", where.page, label + " lists " + std::to_string(map.pagesPastEnd()) +
                                         " pages past the end of the file");
      }
      return map;
    } catch (const JetError& e) {
      Add("usage map", where.page, label + ": " + e.what());
      return std::nullopt;
    }
  }

  void CheckTable(const CatalogEntry& entry) {
    const std::string label = "table " + Quote(entry.name);
    TableDef def;
    try {
      def = ReadTableDef(file_, entry.tablePage());
    } catch (const JetError& e) {
      Add("table definition", entry.tablePage(), label + ": " + e.what());
      return;
    }
    for (std::uint32_t page : def.pages) Claim(page, "the definition of " + label, "table definition");
    if (!CheckDefinitionHeader(def, label)) return;
    if (def.tableType != kTableTypeUser && def.tableType != kTableTypeSystem) {
      Add("table definition", def.page, label + " has table type " + std::to_string(def.tableType));
    }

    // Access's own tables (MSysAccessObjects, ...) have user definitions but
    // system flags; only the reverse would be wrong.
    if (def.tableType == kTableTypeSystem && !entry.isSystem()) {
      Add("table definition", def.page, label + " has a system table's definition, but no system flag in the catalog");
    }

    std::optional<UsageMap> used = ReadMap(def.usedPages, "the page map of " + label, def.page);
    std::optional<UsageMap> withSpace = ReadMap(def.freePages, "the free-space map of " + label, def.page);
    if (!used) return;
    if (def.page == kCatalogPage && used->pages().empty()) {
      Add("usage map", def.usedPages.page, "the page map of " + label + " lists no pages");
    }
    if (withSpace) {
      for (std::uint32_t page : withSpace->pages()) {
        if (!used->Contains(page)) {
          Add("usage map", def.freePages.page, "the free-space map of " + label + " lists page " +
                                                   std::to_string(page) + ", which the table does not own");
        }
      }
    }

    TableContext table{def, label, RequiredColumns(def), {}, std::vector<std::vector<std::uint32_t>>(def.columns.size()),
                       OwnerId("the rows of " + label), RowFrameShape(def), {}, {}};
    for (const Column& column : def.columns) {
      table.longValueOwners.push_back(OwnerId("the long values of column " + Quote(column.name) + " of " + label));
      const std::size_t width = ValueWidth(column.type);
      table.widths.push_back(width);
      table.rules.push_back(column.type == ColumnType::Boolean ? FieldRule::None
                            : column.isLongValue()             ? FieldRule::LongValue
                            : width > 0                        ? FieldRule::Width
                                                               : FieldRule::None);
    }
    RowSet live(used->TakePages());  // the map is not needed past this point
    WalkDataPages(table, live);
    CheckColumnMaps(table);
    report_.rowCounts[entry.name] = live.size();
    // A count that disagrees with the rows is reported on system tables as
    // on user tables, and a compaction writes the true count (as Access's
    // does). Access leaves some system tables' counts stale (MSysACEs,
    // MSysQueries, even MSysObjects) in files that are sound: there it is a
    // note, a finding only under strict checking.
    if (def.rowCount != live.size()) {
      std::string what = label + " records " + std::to_string(def.rowCount) + " rows, its pages hold " +
                         std::to_string(live.size());
      if (entry.isSystem()) {
        AddOrNote("table definition", def.page, std::move(what));
      } else {
        Add("table definition", def.page, std::move(what));
      }
    }
    // Each index's walk keeps a set of the rows it met beside this one: both
    // as narrow as the pages' rows allow.
    if (!def.realIndexes.empty()) live.Narrow();
    keyShape_ = &table.shape;
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) CheckIndex(def, label, i, live);
    keyShape_ = nullptr;
  }

  // The definition's header and bytes (see table_def_check.h). Count
  // problems stop the table's check: its rows cannot be read by it. Columns
  // unlike any Access writes may be types of its we do not know: strict only.
  bool CheckDefinitionHeader(const TableDef& def, const std::string& label) {
    for (const std::string& what : TableDefByteProblems(def)) Add("table definition", def.page, label + " " + what);
    if (options_.strict) {
      for (const std::string& what : TableDefColumnProblems(def)) {
        Add("table definition", def.page, label + " " + what);
      }
    }
    const std::vector<std::string> problems = TableDefCountProblems(def);
    for (const std::string& what : problems) Add("table definition", def.page, label + " " + what);
    return problems.empty();
  }

  // Columns of indexes that disallow nulls: those Access marks required and
  // primary keys. A Boolean is never null (its null-mask bit is its value).
  static std::vector<RequiredColumn> RequiredColumns(const TableDef& def) {
    std::vector<RequiredColumn> required;
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
      const RealIndex& index = def.realIndexes[i];
      std::string name;
      bool primary = false;
      for (const LogicalIndex& logical : def.logicalIndexes) {
        if (logical.realIndex != i) continue;
        if (name.empty() || logical.type == kIndexTypePrimary) name = logical.name;
        primary = primary || logical.type == kIndexTypePrimary;
      }
      if (!primary && (index.flags & kIndexRequiredFlag) == 0) continue;
      for (const IndexColumn& ic : index.columns) {
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
          if (def.columns[c].number == ic.column && def.columns[c].type != ColumnType::Boolean) {
            required.push_back({c, name.empty() ? "index " + std::to_string(i) : "index " + Quote(name)});
          }
        }
      }
    }
    return required;
  }

  // Records that a row holds another row's data (an overflow target, a row
  // of a long value); false, for the caller to report, when it is used already.
  bool Reference(RowPointer row) {
    if (walk_ == nullptr) return Referenced().Insert(row);
    if (row.page >= pageCount_) return false;  // as the full set, which covers every page
    if (walk_->earlierReferences != nullptr && walk_->earlierReferences->Contains(row)) return false;
    if (!walk_->references.insert(PageWalk::Key(row)).second) return false;
    walk_->events.push_back({PageWalk::Kind::Reference, row.page, row.row});
    return true;
  }

  // Threads that walk the data pages of a table of `pages` pages.
  // Threads for `units` of work (pages, index entries): one a core, but
  // none that would get fewer than `minPerThread` units, which are done
  // before a thread would have started; never more than the units.
  unsigned Threads(std::size_t units, std::size_t minPerThread) const {
    if (walk_ != nullptr) return 1;
    if (options_.threads != 0) return static_cast<unsigned>(std::clamp<std::size_t>(units, 1, options_.threads));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(units / minPerThread, 1, cores));
  }

  // Checks every data page of a table. With several threads the pages go in
  // rounds of a bounded size, each round split into one range a thread;
  // each thread's walk is then carried out here in page order, so findings,
  // page owners and used rows come out as from one thread. Where ranges of
  // one round turn out to use the same row (a damaged file), the round is
  // walked again on this thread alone, so that the first user keeps it.
  void WalkDataPages(TableContext& table, RowSet& live) {
    const std::size_t pages = live.pages().size();
    const unsigned threads = Threads(pages, 64);
    if (threads <= 1) {
      for (std::size_t i = 0; i < pages; ++i) CheckDataPage(table, i, live);
      return;
    }
    // Memory for a round follows its pages (a few events a row at worst).
    constexpr std::size_t kRoundPagesPerThread = 1024;
    struct Worker {
      Worker(std::unique_ptr<PageFile> shared, const TableContext& context) : file(std::move(shared)), table(context) {
        for (auto& used : table.longValuePages) used.clear();
      }
      std::unique_ptr<PageFile> file;  // none for the one on this thread
      PageWalk walk;
      TableContext table;
      std::unique_ptr<Checker> checker;
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned t = 0; t < threads; ++t) {
      auto worker = std::make_unique<Worker>(t == 0 ? nullptr : file_.Share(), table);
      worker->checker = std::make_unique<Checker>(t == 0 ? file_ : *worker->file, options_, worker->walk);
      workers.push_back(std::move(worker));
    }
    for (std::size_t begin = 0; begin < pages;) {
      const std::size_t end = std::min(pages, begin + kRoundPagesPerThread * threads);
      const std::size_t share = (end - begin + threads - 1) / threads;
      auto range = [&](unsigned t) {
        const std::size_t from = std::min(end, begin + t * share);
        return std::pair(from, std::min(end, from + share));
      };
      auto walk = [&live](Worker& w, std::pair<std::size_t, std::size_t> pages) {
        try {
          for (std::size_t i = pages.first; i < pages.second; ++i) w.checker->CheckDataPage(w.table, i, live);
        } catch (...) {
          w.walk.failure = std::current_exception();
        }
      };
      for (auto& w : workers) {
        w->walk.Clear();
        w->walk.earlierReferences = referenced_ ? &*referenced_ : nullptr;
      }
      std::vector<std::thread> running;
      for (unsigned t = 1; t < threads; ++t) running.emplace_back(walk, std::ref(*workers[t]), range(t));
      walk(*workers[0], range(0));
      for (std::thread& thread : running) thread.join();
      if (WalksShareRows(workers)) {
        for (auto& w : workers) {
          for (auto& used : w->table.longValuePages) used.clear();
        }
        for (std::size_t i = begin; i < end; ++i) live.ClearAt(i);
        for (std::size_t i = begin; i < end; ++i) CheckDataPage(table, i, live);
      } else {
        for (unsigned t = 0; t < threads; ++t) {
          // The observer hears of pages read on other threads only here.
          for (std::size_t i = range(t).first; t > 0 && i < range(t).second; ++i) {
            NotifyPageRead(live.pages()[i], pageCount_);
          }
          CarryOut(*workers[t], table, live);
        }
      }
      begin = end;
    }
  }

  // True when a walk used a row that a walk of an earlier range also used:
  // one thread would have reported the second use, these could not.
  template <typename Workers>
  static bool WalksShareRows(const Workers& workers) {
    for (std::size_t t = 1; t < workers.size(); ++t) {
      for (const PageWalk::Event& event : workers[t]->walk.events) {
        if (event.kind != PageWalk::Kind::Reference) continue;
        const std::uint64_t key = PageWalk::Key(RowPointer{event.page, static_cast<std::uint8_t>(event.value)});
        for (std::size_t earlier = 0; earlier < t; ++earlier) {
          if (workers[earlier]->walk.references.count(key) != 0) return true;
        }
      }
      if (workers[t]->walk.failure) break;  // nothing after it is carried out
    }
    return false;
  }

  template <typename Worker>
  void CarryOut(Worker& worker, TableContext& table, RowSet& live) {
    PageWalk& walk = worker.walk;
    std::size_t finding = 0;
    for (const PageWalk::Event& event : walk.events) {
      switch (event.kind) {
        case PageWalk::Kind::Finding: {
          Finding& f = walk.findings[finding++];
          Add(std::move(f.structure), f.page, std::move(f.what));
          break;
        }
        case PageWalk::Kind::DroppedFinding:
          ++dropped_;
          break;
        case PageWalk::Kind::Claim:
          Claim(event.page, event.value, event.structure);
          break;
        case PageWalk::Kind::Reference:
          Referenced().Insert(RowPointer{event.page, static_cast<std::uint8_t>(event.value)});
          break;
      }
    }
    live.AddCount(walk.liveRows);
    for (std::size_t c = 0; c < table.longValuePages.size(); ++c) {
      std::vector<std::uint32_t>& used = worker.table.longValuePages[c];
      table.longValuePages[c].insert(table.longValuePages[c].end(), used.begin(), used.end());
      used.clear();
    }
    if (walk.failure) std::rethrow_exception(walk.failure);
  }

  // The page at live.pages()[index].
  void CheckDataPage(TableContext& table, std::size_t index, RowSet& live) {
    const std::uint32_t number = live.pages()[index];
    const TableDef& def = table.def;
    const std::string& label = table.label;
    Claim(number, table.rowsOwner, "data page");
    std::optional<DataPage> page;
    try {
      page.emplace(file_.Read(number));
    } catch (const JetError& e) {
      Add("data page", number, label + ": " + e.what());
      return;
    }
    if (page->isLongValuePage()) {
      Add("data page", number, "the page map of " + label + " lists a long-value page");
      return;
    }
    if (page->owner() != def.page) {
      Add("data page", number, "the page map of " + label + " lists it, but it belongs to table definition " +
                                   std::to_string(page->owner()));
      return;
    }
    CheckLayout(*page);
    for (std::size_t i = 0; i < page->rowCount(); ++i) {
      const RowSlot& slot = page->slot(i);
      if (slot.deleted()) continue;
      const RowPointer at{number, static_cast<std::uint8_t>(i)};
      if (walk_ == nullptr) {
        live.InsertAt(index, at);
      } else if (live.MarkAt(index, at)) {
        ++walk_->liveRows;
      }
      PageRef holder;
      std::optional<Bytes> data = slot.overflow() ? FollowOverflow(def, label, at, page->row(i), holder)
                                                  : std::optional<Bytes>(page->row(i));
      if (data) CheckRow(RowSite{table, at}, *data);
    }
  }

  // The row offset table: rows inside the page, not overlapping, and the
  // free-space field equal to the gap between the table and the lowest row
  // (Access does not count deleted rows' bytes as free until it compacts).
  void CheckLayout(const DataPage& page) {
    const std::size_t tableEnd = kDataPageRowTableOffset + 2 * page.rowCount();
    std::size_t lowest = kPageSize;
    // Every row takes a byte at least, so a page holds no more extents than
    // bytes past its row table; they stay on the stack, each start above its
    // end in one number, so that they sort as (start, end) pairs do.
    std::array<std::uint32_t, kPageSize / 2> extents;  // left unset: only [0, count) is read
    std::size_t count = 0;
    bool descending = true;  // as Access lays them: then no sort is needed
    for (std::size_t i = 0; i < page.rowCount(); ++i) {
      const RowSlot& s = page.slot(i);
      if (s.start < tableEnd || s.start > s.end) continue;  // a deleted row given no extent
      lowest = std::min<std::size_t>(lowest, s.start);
      if (s.start < s.end) {
        const std::uint32_t extent = (std::uint32_t{s.start} << 16) | s.end;
        descending = descending && (count == 0 || extent < extents[count - 1]);
        extents[count++] = extent;
      }
    }
    const auto end = extents.begin() + static_cast<std::ptrdiff_t>(count);
    if (descending) {
      std::reverse(extents.begin(), end);
    } else {
      std::sort(extents.begin(), end);
    }
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint16_t start = static_cast<std::uint16_t>(extents[i] >> 16);
      const std::uint16_t previousStart = static_cast<std::uint16_t>(extents[i - 1] >> 16);
      const std::uint16_t previousEnd = static_cast<std::uint16_t>(extents[i - 1]);
      if (start < previousEnd) {
        Add("data page", page.number(), "rows at offsets " + std::to_string(previousStart) + " and " +
                                            std::to_string(start) + " overlap");
      }
    }
    if (page.freeSpace() != lowest - tableEnd) {
      Add("data page", page.number(), "free space field says " + std::to_string(page.freeSpace()) +
                                          ", the row table leaves " + std::to_string(lowest - tableEnd));
    }
  }

  // An overflow row holds only the address of its data (see
  // overflow_row.h); each row on the way is used by this row alone.
  std::optional<Bytes> FollowOverflow(const TableDef& def, const std::string& label, RowPointer at,
                                      Bytes stub, PageRef& holder) {
    OverflowData moved;
    const std::string problem =
        FollowOverflowRow(file_, def.page, stub, moved, [this](RowPointer row) { return Reference(row); });
    if (!problem.empty()) {
      Add("data page", at.page, "overflow row " + RowText(at) + " of " + label + " " + problem);
      return std::nullopt;
    }
    holder = std::move(moved.holder);
    return moved.bytes;
  }

  // Splits the row into fields_ after checking its frame (see row_frame.h);
  // false, with a finding, where the frame is broken.
  bool SplitRowFrame(const RowSite& site, Bytes row) {
    const std::string problem = SplitRowFields(site.table.shape, row, fields_);
    if (problem.empty()) return true;
    Add("row", site.at.page, site.Text() + " " + problem);
    return false;
  }

  // Each field against its type, without decoding it: fixed-width values
  // hold their width, long values are followed to their rows. Then the
  // columns that the table's indexes require.
  void CheckRow(const RowSite& site, Bytes data) {
    const TableContext& table = site.table;
    const TableDef& def = table.def;
    if (!SplitRowFrame(site, data)) return;
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      const RawField& field = fields_[c];
      if (!field.present || table.rules[c] == FieldRule::None) continue;
      if (table.rules[c] == FieldRule::LongValue) {
        CheckLongValue(site.WithColumn(c), field.data);
        continue;
      }
      const std::size_t width = table.widths[c];
      if (field.data.size() < width) {
        Add("row", site.at.page, site.WithColumn(c).Text() + " holds " + std::to_string(field.data.size()) +
                                     " bytes, needs " + std::to_string(width));
      }
    }
    for (const RequiredColumn& required : table.required) {
      if (!fields_[required.position].present) {
        Add("row", site.at.page, site.Text() + " leaves column " + Quote(def.columns[required.position].name) +
                                     " null, which " + required.indexName + " does not allow");
      }
    }
  }

  // A memo or OLE value stored out of line: every row of it on a long-value
  // page, used by no other value, the chain's bytes adding up to its length.
  void CheckLongValue(const RowSite& site, Bytes field) {
    // An inline value is checked here, the common case, so that only values
    // stored in rows of their own cost a location text.
    if (field.size() >= kLongValueHeaderSize && (field[3] & (kLongValueInlineFlag >> 24)) != 0) {
      const std::uint32_t length = (field[0] | (field[1] << 8) | (field[2] << 16) | (field[3] << 24)) & kLongValueLengthMask;
      if (length != field.size() - kLongValueHeaderSize) {
        Add("row", site.at.page, site.Text() + ": inline long value declares " + std::to_string(length) +
                                     " bytes but holds " + std::to_string(field.size() - kLongValueHeaderSize));
      }
      return;
    }
    const std::string where = site.Text();
    try {
      CheckStoredLongValue(site.table.longValueOwners[site.column], field, where,
                           site.table.longValuePages[site.column]);
    } catch (const JetError& e) {
      Add("row", site.at.page, e.what());
    }
  }

  // A value in rows of its own: every row on a long-value page, used by no
  // other value, the chain's bytes adding up to its length.
  void CheckStoredLongValue(std::uint32_t owner, Bytes field, const std::string& where,
                            std::vector<std::uint32_t>& pages) {
    const LongValueRef ref = ParseLongValueRef(field, where);
    if (ref.kind == LongValueKind::Inline) return;
    std::uint64_t total = 0;
    bool ok = true;
    RowPointer last;
    ForEachLongValueRow(file_, ref, where, [&](RowPointer row, Bytes bytes) {
      last = row;
      total += bytes.size();
      Claim(row.page, owner, "long value");
      if (pages.empty() || pages.back() != row.page) pages.push_back(row.page);
      if (!DataPage(file_.Read(row.page)).isLongValuePage()) {
        Add("long value", row.page, where + " uses row " + RowText(row) + ", which is not on a long-value page");
      }
      if (!Reference(row)) {
        Add("long value", row.page, where + " uses row " + RowText(row) + ", which another value uses");
        ok = false;
      }
    });
    if (ok && total != ref.length) {
      Add("long value", ref.first.page, where + " declares " + std::to_string(ref.length) +
                                            " bytes, its rows hold " + std::to_string(total));
    }
    // The declared length ends the walk, so a chain whose last row links on
    // (to itself, to an earlier row, anywhere) would go unseen by readers.
    if (ref.kind == LongValueKind::Chain && total > 0) {
      DataPage page(file_.Read(last.page));
      const std::uint32_t next = U32(page.row(last.row), 0, where);
      if (next != 0) {
        Add("long value", last.page, where + ": the chain's last row " + RowText(last) + " links on to row " +
                                         RowText(RowPointer::FromRaw(next)));
      }
    }
  }

  // The usage maps of the memo and OLE columns: Access keeps the owned map
  // exactly the long-value pages holding the column's values and writes new
  // values of the column there, so a stale map sends a writer onto pages of
  // other structures. The free-space map is a subset of the owned one (a
  // null pointer where the column has none).
  void CheckColumnMaps(TableContext& table) {
    const TableDef& def = table.def;
    std::vector<bool> mapped(def.columns.size(), false);
    for (const ColumnUsageMap& entry : def.columnMaps) {
      std::size_t c = 0;
      while (c < def.columns.size() && def.columns[c].number != entry.column) ++c;
      if (c == def.columns.size() || !def.columns[c].isLongValue()) {
        Add("table definition", def.page, table.label + " lists usage maps for column number " +
                                              std::to_string(entry.column) + ", which is no memo or OLE column");
        continue;
      }
      if (mapped[c]) {
        Add("table definition", def.page, table.label + " lists usage maps for column " +
                                              Quote(def.columns[c].name) + " twice");
        continue;
      }
      mapped[c] = true;
      const std::uint32_t owner = table.longValueOwners[c];
      const std::string column = "column " + Quote(def.columns[c].name) + " of " + table.label;
      std::optional<UsageMap> owned = ReadMap(entry.ownedPages, "the owned-pages map of " + column, def.page);
      std::optional<UsageMap> withSpace;
      if (entry.freePages.raw() != 0) {
        withSpace = ReadMap(entry.freePages, "the free-space map of " + column, def.page);
      }
      if (!owned) continue;
      std::vector<std::uint32_t>& used = table.longValuePages[c];
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      for (std::uint32_t page : owned->pages()) {
        Claim(page, owner, "usage map");
        // Access (and other writers) leave a column's long-value pages in its
        // map when their values are deleted, until a compaction: no damage,
        // unless another structure claims the page (Claim says so).
        if (!std::binary_search(used.begin(), used.end(), page)) {
          AddOrNote("usage map", entry.ownedPages.page, "the owned-pages map of " + column + " lists page " +
                                                            std::to_string(page) + ", which holds none of its values");
        }
      }
      for (std::uint32_t page : used) {
        if (!owned->Contains(page)) {
          Add("usage map", entry.ownedPages.page, "the owned-pages map of " + column + " leaves out page " +
                                                      std::to_string(page) + ", which holds its values");
        }
      }
      if (!withSpace) continue;
      for (std::uint32_t page : withSpace->pages()) {
        if (!owned->Contains(page)) {
          Add("usage map", entry.freePages.page, "the free-space map of " + column + " lists page " +
                                                     std::to_string(page) + ", which the column does not own");
        }
      }
    }
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      if (!mapped[c] && !table.longValuePages[c].empty()) {
        Add("table definition", def.page, table.label + " lists no usage maps for column " +
                                              Quote(def.columns[c].name) + ", whose values use long-value pages");
      }
    }
  }

  // One index B-tree against the table's live rows: every entry on a live
  // row, every live row exactly once (rows whose indexed columns are all
  // null may be left out of an index that ignores nulls).
  void CheckIndex(const TableDef& def, const std::string& label, std::size_t number,
                  const RowSet& live) {
    const RealIndex& index = def.realIndexes[number];
    std::string name = "index " + std::to_string(number);
    for (const LogicalIndex& logical : def.logicalIndexes) {
      if (logical.realIndex == number) {
        name = "index " + Quote(logical.name);
        break;
      }
    }
    const std::string ilabel = name + " of " + label;
    std::optional<UsageMap> indexPages =
        ReadMap(RowPointer::FromRaw(index.usedPagesRaw), "the page map of " + ilabel, def.page);

    RowSet seen = RowSet::EmptyLike(live);
    const std::optional<std::vector<KeyColumn>> keyColumns = KeyColumnsOf(def, index);
    if (!keyColumns) NoteUnverifiedOrder(def, index, ilabel);
    struct Visitor : IndexTreeVisitor {
      Checker& checker;
      const TableDef& def;
      const std::string& ilabel;
      const RowSet& live;
      RowSet& seen;
      const std::optional<std::vector<KeyColumn>>& keyColumns;
      const std::uint32_t owner;
      std::uint32_t leaf = 0;
      std::size_t strays = 0, repeats = 0, wrongKeys = 0, unverifiedKeys = 0;
      KeyBatch batch;  // entries whose keys are yet to be held to their rows
      Visitor(Checker& c, const TableDef& d, const std::string& l, const RowSet& v, RowSet& s,
              const std::optional<std::vector<KeyColumn>>& k, std::uint32_t o)
          : checker(c), def(d), ilabel(l), live(v), seen(s), keyColumns(k), owner(o) {}
      std::vector<std::uint32_t> pages;
      // Reports the queued entries whose rows give other keys. Called before
      // any other finding of the walk, so findings keep the entries' order.
      void CheckQueuedKeys() {
        if (batch.size() == 0) return;
        checker.CheckKeys(def, *keyColumns, batch, ilabel, [&](std::size_t i, const KeyPattern& expected,
                                                       bool attested) {
          if (!attested) {
            if (++unverifiedKeys <= kMaxRowExamples) {
              checker.Note("index", batch.leaves[i], ilabel + ": the entry for row " + RowText(batch.rows[i]) +
                                                         " holds key " + HexText(batch.Key(i)) +
                                                         ", the row's values give " + PatternText(expected) +
                                                         " (its text holds a character whose key Access has "
                                                         "not been seen to write)");
            }
            return;
          }
          if (++wrongKeys <= kMaxRowExamples) {
            checker.Add("index", batch.leaves[i], ilabel + ": the entry for row " + RowText(batch.rows[i]) +
                                                      " holds key " + HexText(batch.Key(i)) +
                                                      ", the row's values give " + PatternText(expected));
          }
        });
        batch.Clear();
      }
      void OnPage(const IndexPage& page, int) override {
        leaf = page.pageNumber;
        pages.push_back(page.pageNumber);
        checker.Claim(page.pageNumber, owner, "index");
        if (page.tableDefPage != def.page) {
          CheckQueuedKeys();
          checker.Add("index", page.pageNumber, ilabel + ": page names table definition " +
                                                    std::to_string(page.tableDefPage));
        }
      }
      std::optional<IndexEntry> previous;
      std::vector<std::pair<RowPointer, RowPointer>> sameKey;  // unique index: rows sharing a key
      void OnEntry(const IndexEntry& e) override {
        const RowPointer row{e.dataPage, e.dataRow};
        if (previous && previous->key == e.key && sameKey.size() < 64) {
          sameKey.emplace_back(RowPointer{previous->dataPage, previous->dataRow}, row);
        }
        previous = e;
        if (!live.Contains(row)) {
          if (++strays <= kMaxRowExamples) {
            CheckQueuedKeys();
            checker.Add("index", leaf, ilabel + ": entry points at row " + RowText(row) +
                                           ", which is not a live row of the table");
          }
          return;
        }
        if (!seen.Insert(row)) {
          if (++repeats <= kMaxRowExamples) {
            CheckQueuedKeys();
            checker.Add("index", leaf, ilabel + ": row " + RowText(row) + " has more than one entry");
          }
          return;
        }
        if (keyColumns) {
          batch.Push(row, leaf, e.key);
          if (batch.size() == KeyBatch::kEntries) CheckQueuedKeys();
        }
      }
      void OnProblem(std::uint32_t page, const std::string& what) override {
        CheckQueuedKeys();
        checker.Add("index", page, ilabel + ": " + what);
      }
    } visitor(*this, def, ilabel, live, seen, keyColumns, OwnerId(ilabel));

    try {
      IndexTree(
          [this](std::uint32_t page, std::vector<std::uint8_t>& out) {
            PageRef ref = file_.Read(page);
            out.assign(ref->bytes.begin(), ref->bytes.end());
          },
          index.firstPage, pageCount_)
          .Walk(visitor);
    } catch (const JetError& e) {
      visitor.CheckQueuedKeys();
      Add("index", index.firstPage, ilabel + ": " + e.what());
      return;  // a partial walk would report every row it did not reach
    }
    visitor.CheckQueuedKeys();
    if (indexPages) {
      std::sort(visitor.pages.begin(), visitor.pages.end());
      for (std::uint32_t page : visitor.pages) {
        if (!indexPages->Contains(page)) {
          Add("index", page, ilabel + ": the tree uses the page, but the index's page map does not list it");
        }
      }
      for (std::uint32_t page : indexPages->pages()) {
        if (!std::binary_search(visitor.pages.begin(), visitor.pages.end(), page)) {
          Add("index", page, ilabel + ": the index's page map lists the page, but the tree does not use it");
        }
      }
    }
    // A unique index may repeat a key only where it holds a null.
    if ((index.flags & kIndexUniqueFlag) != 0) {
      std::size_t reported = 0;
      for (const auto& [first, second] : visitor.sameKey) {
        if (IndexedNulls(def, index, first) > 0 || IndexedNulls(def, index, second) > 0) continue;
        if (++reported > kMaxRowExamples) break;
        Add("index", index.firstPage, ilabel + ": unique index holds the same key for rows " + RowText(first) +
                                          " and " + RowText(second));
      }
    }
    if (visitor.strays > kMaxRowExamples) {
      Add("index", index.firstPage, ilabel + ": " + std::to_string(visitor.strays) +
                                        " entries point at rows that are not live");
    }
    if (visitor.wrongKeys > kMaxRowExamples) {
      Add("index", index.firstPage, ilabel + ": " + std::to_string(visitor.wrongKeys) +
                                        " entries hold keys that their rows' values do not give");
    }
    if (visitor.unverifiedKeys > kMaxRowExamples) {
      Note("index", index.firstPage, ilabel + ": " + std::to_string(visitor.unverifiedKeys) +
                                         " entries hold keys that could not be verified");
    }
    if (visitor.repeats > kMaxRowExamples) {
      Add("index", index.firstPage, ilabel + ": " + std::to_string(visitor.repeats) + " rows have repeated entries");
    }
    std::size_t missing = 0;
    live.ForEachMissingFrom(seen, [&](RowPointer row) {
      if ((index.flags & kIndexIgnoreNullsFlag) != 0 && IndexedNulls(def, index, row) == index.columns.size()) {
        return;
      }
      if (++missing <= kMaxRowExamples) {
        Add("index", index.firstPage, ilabel + ": live row " + RowText(row) + " has no entry");
      }
    });
    if (missing > kMaxRowExamples) {
      Add("index", index.firstPage, ilabel + ": " + std::to_string(missing) + " live rows have no entry");
    }
  }

  // The columns of an index as its keys are encoded from them; nothing
  // where a column's keys cannot be encoded here (text in a sort order that
  // is neither General nor General with learned weights), so that index's
  // keys go unchecked rather than misjudged.
  static std::optional<std::vector<KeyColumn>> KeyColumnsOf(const TableDef& def, const RealIndex& index) {
    std::vector<KeyColumn> columns;
    for (const IndexColumn& ic : index.columns) {
      std::size_t c = 0;
      while (c < def.columns.size() && def.columns[c].number != ic.column) ++c;
      if (c == def.columns.size()) return std::nullopt;  // the definition's check reports it
      const Column& column = def.columns[c];
      const bool text = column.type == ColumnType::Text || column.type == ColumnType::Memo;
      const TextSortOrder order = text ? TextSortOrderOf(def, column) : TextSortOrder{kGeneralSortOrderId, 0};
      const bool learned = column.type == ColumnType::Text && HasLearnedWeights(order);
      if (column.type == ColumnType::Ole || (text && !IsGeneralSortOrder(order) && !learned)) return std::nullopt;
      columns.push_back({c, ic.ascending, order});
    }
    return columns;
  }

  // Splits the live row at `at` (following an overflow row), read through
  // `file`, into `fields` and calls use(fields) while the pages they point
  // into are held; false where the row cannot be read (its own damage is
  // reported where it is checked). Touches nothing else of the checker, so
  // that helper threads can read rows with page sources of their own.
  // With `wanted`, only those fields are filled in (see SplitRowFields).
  template <typename Use>
  bool WithRowFields(PageFile& file, const TableDef& def, RowPointer at, std::vector<RawField>& fields,
                     Use&& use, const std::vector<std::size_t>* wanted = nullptr) const {
    try {
      DataPage page(file.Read(at.page));
      PageRef holder;
      Bytes data = page.row(at.row);
      if (page.slot(at.row).overflow()) {
        std::optional<Bytes> moved = FollowOverflowQuietly(file, def, data, holder);
        if (!moved) return false;
        data = *moved;
      }
      const bool shaped = keyShape_ != nullptr && &keyShape_->def() == &def;
      const std::string problem = shaped && wanted != nullptr ? SplitRowFields(*keyShape_, data, fields, *wanted)
                                  : shaped                    ? SplitRowFields(*keyShape_, data, fields)
                                                              : SplitRowFields(def, data, fields);
      if (!problem.empty()) return false;
      use(static_cast<const std::vector<RawField>&>(fields));
      return true;
    } catch (const JetError&) {
      return false;
    }
  }

  // The key pattern that a row's values give for an index, into pattern;
  // false where the row cannot be read. `attested` tells whether Access is
  // known to write those bytes (see AppendIndexKeyField); a Text column in
  // an order with learned weights leaves holes for them (see index_key_learned.h).
  bool KeyOfRow(PageFile& file, const TableDef& def, const std::vector<KeyColumn>& columns,
                const std::vector<std::size_t>& positions, RowPointer at, std::vector<RawField>& fields,
                KeyPattern& pattern, std::u16string& text, bool& attested) const {
    static const std::string kWhere = "row";
    return WithRowFields(
        file, def, at, fields,
        [&](const std::vector<RawField>& split) {
          pattern.Clear();
          attested = true;
          for (const KeyColumn& kc : columns) {
            const Column& column = def.columns[kc.position];
            const RawField& field = split[kc.position];
            if (column.type == ColumnType::Text && HasLearnedWeights(kc.order)) {
              if (field.present) DecodeTextUtf16(field.data, text);
              AppendKeyPatternText(pattern, kc.ascending, field.present ? &text : nullptr);
              continue;
            }
            attested &= AppendIndexKeyField(pattern.bytes, file, column, kc.ascending, field, kc.order, text, kWhere);
          }
        },
        &positions);
  }

  // Holds each entry of the batch to the key its row's values give, on
  // every core for a large batch, and calls mismatch(i, expected, attested)
  // for each entry whose key differs, in the batch's order. A weight the
  // row's values leave to the sort order (see index_key_learned.h) is held
  // to the weight the same character has elsewhere in the file. A row that
  // cannot be read is reported where it is checked, not here.
  template <typename Mismatch>
  void CheckKeys(const TableDef& def, const std::vector<KeyColumn>& columns, const KeyBatch& batch,
                 const std::string& ilabel, Mismatch&& mismatch) {
    struct Part {
      PageFile* file = nullptr;
      std::size_t begin = 0, end = 0;
      std::vector<RawField> fields;
      KeyPattern pattern;
      std::u16string text;
      struct Wrong {
        std::size_t entry;
        KeyPattern expected;
        bool attested;
      };
      std::vector<Wrong> wrong;
      std::vector<CharWeight> found;
      std::vector<std::pair<std::size_t, CharWeight>> weights;
      std::exception_ptr failure;
    };
    std::vector<std::size_t> positions;
    for (const KeyColumn& kc : columns) positions.push_back(kc.position);
    const unsigned threads = Threads(batch.size(), 2048);
    while (keyFiles_.size() + 1 < threads) keyFiles_.push_back(file_.Share());
    std::vector<Part> parts(threads);
    const std::size_t share = (batch.size() + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
      parts[t].file = t == 0 ? &file_ : keyFiles_[t - 1].get();
      parts[t].begin = std::min(batch.size(), t * share);
      parts[t].end = std::min(batch.size(), parts[t].begin + share);
    }
    auto work = [&](Part& part) {
      try {
        for (std::size_t i = part.begin; i < part.end; ++i) {
          bool attested = true;
          if (!KeyOfRow(*part.file, def, columns, positions, batch.rows[i], part.fields, part.pattern, part.text,
                        attested)) {
            continue;
          }
          part.found.clear();
          if (!MatchKeyPattern(part.pattern, batch.Key(i), &part.found)) {
            part.wrong.push_back({i, part.pattern, attested});
            continue;
          }
          for (const CharWeight& w : part.found) part.weights.emplace_back(i, w);
        }
      } catch (...) {
        part.failure = std::current_exception();
      }
    };
    std::vector<std::thread> running;
    for (unsigned t = 1; t < threads; ++t) running.emplace_back(work, std::ref(parts[t]));
    work(parts[0]);
    for (std::thread& thread : running) thread.join();
    for (Part& part : parts) {
      if (part.failure) std::rethrow_exception(part.failure);
      // In entry order, as one core would find them.
      auto weight = part.weights.begin();
      for (const auto& w : part.wrong) {
        for (; weight != part.weights.end() && weight->first < w.entry; ++weight) {
          HoldWeight(ilabel, batch.leaves[weight->first], batch.rows[weight->first], weight->second);
        }
        mismatch(w.entry, w.expected, w.attested);
      }
      for (; weight != part.weights.end(); ++weight) {
        HoldWeight(ilabel, batch.leaves[weight->first], batch.rows[weight->first], weight->second);
      }
    }
  }

  // A character has one weight across the file: a second one is damage to
  // one of the two entries (or to a row's text), whichever it is.
  void HoldWeight(const std::string& ilabel, std::uint32_t leaf, RowPointer row, CharWeight w) {
    ++learnedWeightsChecked_;
    const auto [first, fresh] = weightSeen_.emplace(w.c, WeightSeen{w.weight, ilabel, row});
    if (fresh || first->second.weight == w.weight) return;
    if (!weightConflicts_.insert(w.c).second) return;
    Add("index", leaf, ilabel + ": the entry for row " + RowText(row) + " weighs " + CharText(w.c) + " " +
                           WeightText(w.weight) + ", the entry for row " + RowText(first->second.row) + " of " +
                           first->second.ilabel + " weighs it " + WeightText(first->second.weight));
  }

  static std::string CharText(char16_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return common::Utf16ToUtf8(std::u16string(1, c)) + " (" + code + ")";
  }
  static std::string WeightText(std::uint16_t weight) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(weight >> 8), static_cast<std::uint8_t>(weight)};
    return HexText(bytes);
  }

  // What the keys of an index whose text sort order we cannot encode at all
  // leave unverified: their bytes (order and one entry a row are checked).
  void NoteUnverifiedOrder(const TableDef& def, const RealIndex& index, const std::string& ilabel) {
    for (const IndexColumn& ic : index.columns) {
      for (const Column& column : def.columns) {
        if (column.number != ic.column || (column.type != ColumnType::Text && column.type != ColumnType::Memo)) {
          continue;
        }
        const TextSortOrder order = TextSortOrderOf(def, column);
        if (IsGeneralSortOrder(order) || (column.type == ColumnType::Text && HasLearnedWeights(order))) continue;
        Note("index", index.firstPage, ilabel + ": keys of " + ColumnTypeName(column.type) + " in sort order " +
                                     std::to_string(order.id) +
                                     " (version " + std::to_string(order.version) +
                                     ") not held to their rows' values");
        return;
      }
    }
  }

  // The weights that keys of learned sort orders hold: consistent in the
  // file (else a finding), but not known from the text, so not verified.
  void NoteLearnedWeights() {
    if (learnedWeightsChecked_ == 0) return;
    std::size_t unpublished = 0;
    std::vector<std::string> differing;
    for (const auto& [c, seen] : weightSeen_) {
      const std::optional<std::uint16_t> published = PublishedWeight(c);
      if (!published) {
        ++unpublished;
      } else if (*published != seen.weight && weightConflicts_.count(c) == 0) {
        differing.push_back(CharText(c) + " weighs " + WeightText(seen.weight) + " here, " +
                            WeightText(*published) + " in the engine's table");
      }
    }
    Note("database", 0,
        std::to_string(learnedWeightsChecked_) + " weights of " + std::to_string(weightSeen_.size()) +
        " Chinese characters in index keys (sort order 2052) held to one weight per character, not to their text (" +
        std::to_string(unpublished) + " of the characters not in the engine's table)");
    for (const std::string& what : differing) Note("database", 0, what);
  }

  // How many of the index's columns are null in a row (0 where the row
  // cannot be read).
  std::size_t IndexedNulls(const TableDef& def, const RealIndex& index, RowPointer at) {
    std::size_t nulls = 0;
    WithRowFields(file_, def, at, keyFields_, [&](const std::vector<RawField>& fields) {
      for (const IndexColumn& ic : index.columns) {
        for (std::size_t c = 0; c < def.columns.size() && c < fields.size(); ++c) {
          // A Boolean's null-mask bit is its value: never null.
          if (def.columns[c].number == ic.column && !fields[c].present &&
              def.columns[c].type != ColumnType::Boolean) {
            ++nulls;
          }
        }
      }
    });
    return nulls;
  }

  // The data of an overflow row, or nothing where the way there is damaged
  // (FollowOverflow has reported that already).
  std::optional<Bytes> FollowOverflowQuietly(PageFile& file, const TableDef& def, Bytes stub,
                                             PageRef& holder) const {
    OverflowData moved;
    if (!FollowOverflowRow(file, def.page, stub, moved).empty()) return std::nullopt;
    holder = std::move(moved.holder);
    return moved.bytes;
  }

  // Page 1 holds the global maps as rows of a data page: its free-space
  // field is held to its row table as any data page's is.
  void CheckGlobalMapPage() {
    try {
      CheckLayout(DataPage(file_.Read(kGlobalUsageMap.page)));
    } catch (const JetError& e) {
      Add("usage map", kGlobalUsageMap.page, std::string("the page of the global usage map: ") + e.what());
    }
  }

  // Page 1's second map names pages of this file, and a compaction writes
  // it empty. Access's use of it is not known, so only strict checking holds
  // it: a map that reads, listing no page past the end and none that a
  // structure uses, its map pages its own. A row of another type is no map
  // we know, and the compaction keeps it as stored: nothing to hold it to.
  void CheckSecondGlobalMap() {
    const RowPointer at = kSecondGlobalUsageMap;
    const std::string label = "the second usage map of page 1";
    try {
      const DataPage page(file_.Read(at.page));
      if (at.row >= page.rowCount() || page.slot(at.row).deleted()) return;
      const Bytes row = page.row(at.row);
      if (row.empty() || (row[0] != kUsageMapInline && row[0] != kUsageMapReference)) return;
    } catch (const JetError&) {
      return;  // CheckGlobalMapPage has said so
    }
    std::optional<UsageMap> map = ReadMap(at, label, 0);
    if (!map) return;
    if (map->pagesPastEnd() > 0) {
      Add("usage map", at.page, label + " lists " + std::to_string(map->pagesPastEnd()) + " pages past the end of the file");
    }
    for (std::uint32_t page : map->pages()) {
      const std::string owner = OwnerOf(page);
      if (!owner.empty()) Add("usage map", at.page, label + " lists page " + std::to_string(page) + ", which holds " + owner);
    }
  }

  // A page that holds usage-map rows and nothing else names no owner in
  // the files Access writes (page 1 aside, whose field holds 1); a
  // compacted file is held to that.
  void CheckMapRowPageOwners() {
    const auto id = ownerIds_.find(kUsageMapRows);
    if (id == ownerIds_.end()) return;
    for (std::uint32_t page = 0; page < pageCount_; ++page) {
      if (owner_[page] != id->second || page == kGlobalUsageMap.page) continue;
      const std::uint32_t owner = U32(file_.Read(page)->view(), kDataPageOwnerOffset, "data page");
      if (owner != 0) {
        Add("usage map", page, "a page of usage-map rows names owner " + std::to_string(owner) + ", not 0");
      }
    }
  }

  // Pages the global map calls free must belong to nothing.
  void CheckFreePages(const UsageMap& freePages) {
    for (std::uint32_t page : freePages.pages()) {
      const std::string owner = OwnerOf(page);
      if (!owner.empty()) {
        Add("usage map", kGlobalUsageMap.page,
            "the global usage map marks page " + std::to_string(page) + " free, but it holds " + owner);
      }
    }
  }

  // True for a page that Access could not have written: all zeros as
  // stored, or a page header that names no kind of page. Access writes
  // types 1 to 5, then 1 at offset 1; the free pages of its files also show
  // types 8 and 9 (9 on emptied long-value pages).
  bool IsForeignPage(std::uint32_t number) {
    std::array<std::uint8_t, kPageSize> raw;
    file_.ReadRaw(number, raw);
    if (std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; })) return true;
    const Page& page = *file_.Read(number);
    const std::uint8_t type = page.bytes[0];
    const bool known = (type >= kPageData && type <= kPageUsageMap) || type == 0x08 || type == 0x09;
    return !known || page.bytes[1] != 0x01;
  }

  // Access grows a file in steps and leaves what it has not used yet, and
  // what it freed, at the end: its global map calls those pages free,
  // whatever they hold (zeros, old pages), so they are no finding. A page
  // after the last one a structure uses that the map does not call free,
  // and that is no database page at all, was added by something else (a
  // copy gone wrong, a tool that padded the file).
  void CheckFileEnd(const UsageMap* freePages) {
    std::uint32_t end = pageCount_;
    while (end > 0 && owner_[end - 1] == 0) --end;
    std::uint32_t held = 0;
    std::uint32_t foreign = 0;
    for (std::uint32_t page = end; page < pageCount_; ++page) {
      if (freePages != nullptr && freePages->Contains(page)) continue;
      ++held;
      foreign += IsForeignPage(page) ? 1 : 0;
    }
    if (foreign > 0) {
      Add("database", end, "the file ends in " + std::to_string(held) +
                               " pages that no structure uses and the global usage map does not call free, " +
                               std::to_string(foreign) + " of them no database page at all");
    }
  }

  // Every page is reached by a structure or called free by the global map.
  // Access leaves pages unreached; strict checking holds a file to none.
  void CountUnreachedPages(const UsageMap* freePages) {
    std::vector<bool> reached(pageCount_, false);
    for (std::uint32_t page = 0; page < pageCount_; ++page) reached[page] = owner_[page] != 0;
    if (freePages != nullptr) {
      for (std::uint32_t page : freePages->pages()) reached[page] = true;
    }
    for (std::uint32_t page = 0; page < pageCount_;) {
      if (reached[page]) {
        ++page;
        continue;
      }
      std::uint32_t end = page;
      while (end < pageCount_ && !reached[end]) ++end;
      report_.unreachedPages += end - page;
      if (options_.strict) {
        Add("database", page, end - page == 1 ? "no structure reaches the page"
                                              : "no structure reaches pages " + std::to_string(page) + " to " +
                                                    std::to_string(end - 1));
      }
      page = end;
    }
  }

  PageFile& file_;
  CheckOptions options_;
  std::uint32_t pageCount_;
  std::vector<std::uint32_t> owner_;  // per page: index into owners_ + 1, 0 = nobody
  std::vector<std::string> owners_;
  std::unordered_map<std::string, std::uint32_t> ownerIds_;
  // Rows that hold another row's data: overflow targets and long-value rows.
  // Each may serve one user only. Made on first use: most files need it.
  FileRowSet& Referenced() {
    if (!referenced_) referenced_.emplace(pageCount_);
    return *referenced_;
  }
  std::optional<FileRowSet> referenced_;
  PageWalk* walk_ = nullptr;  // set in a worker: events are recorded, not carried out
  std::vector<RawField> fields_;  // the fields of the row being checked, reused row after row
  std::vector<RawField> keyFields_;  // the same for the row of an index entry
  const RowFrameShape* keyShape_ = nullptr;  // of the table whose indexes are checked
  // The first weight seen for each character weighed apart by its sort order.
  struct WeightSeen {
    std::uint16_t weight = 0;
    std::string ilabel;
    RowPointer row;
  };
  std::map<char16_t, WeightSeen> weightSeen_;
  std::set<char16_t> weightConflicts_;
  std::uint64_t learnedWeightsChecked_ = 0;
  std::vector<std::unique_ptr<PageFile>> keyFiles_;  // page sources of the threads that check keys
  CheckReport report_;
  std::size_t dropped_ = 0;
};

}  // namespace

CheckReport CheckDatabase(PageFile& file, CheckOptions options) { return Checker(file, options).Run(); }

}  // namespace jet
