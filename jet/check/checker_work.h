// The checker's own parts: the state one check shares across its jobs, and
// the class whose members do them, each job in a file of its own (named
// beside its members below). Not for callers: they use checker.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jet/base/message_text.h"
#include "jet/check/checker.h"
#include "jet/check/row_set.h"
#include "jet/file/page_file.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/page/data_page.h"
#include "jet/page/usage_map.h"
#include "jet/table/catalog.h"
#include "jet/table/row_frame.h"
#include "jet/table/table_def.h"
#include "jet/table/table_indexes.h"

namespace jet::check_work {

// A badly damaged file could produce a finding per row; past this many the
// report says how many more there were instead of growing without bound.
inline constexpr std::size_t kMaxFindings = 10000;
// Rows that one index misses or repeats are listed up to this many each.
inline constexpr std::size_t kMaxRowExamples = 5;
// Label shared by the pages that hold usage-map rows: many maps share a page.
inline constexpr const char* kUsageMapRows = "usage map rows";

inline constexpr const char* kCatalogName = "MSysObjects";

// How findings name things (checker_findings.cpp).
std::string IndexText(const TableDef& def, std::size_t realIndex);
std::string PatternText(const KeyPattern& pattern);

// The data of an overflow row, for the walk over rows and for the reader of
// an index entry's row alike (checker_rows.cpp).
std::optional<Bytes> MovedRowData(PageFile& file, const TableDef& def, Bytes stub, PageRef& holder,
                                  std::string& problem, const std::function<bool(RowPointer)>& claim = {});

// One column of an index key: where its value is in a split row, and how it
// is encoded.
struct KeyColumn {
  std::size_t position = 0;  // into TableDef::columns
  bool ascending = true;
  TextSortOrder order;
};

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
    std::string text = "row " + RowText(at) + " of " + table.label;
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

// One check of one file: every job below is a member, so that they share
// the report, the page owners and the rows in use.
class Checker {
 public:
  Checker(PageFile& file, CheckOptions options)
      : file_(file), options_(options), pageCount_(file.pageCount()), owner_(pageCount_, 0) {}
  // A worker that walks data pages into `walk` (see WalkDataPages).
  Checker(PageFile& file, CheckOptions options, PageWalk& walk)
      : file_(file), options_(options), pageCount_(file.pageCount()), walk_(&walk) {}

  // The driver (checker.cpp): the whole file, structure by structure.
  CheckReport Run();

 private:
  // Findings: recorded, noted, counted past the limit (checker_findings.cpp).
  void Add(std::string structure, std::uint32_t page, std::string what);
  void AddOrNote(std::string structure, std::uint32_t page, std::string what);
  void Note(std::string structure, std::uint32_t page, std::string what);
  CheckReport Finish();

  // Page ownership and the rows that serve one user only (checker_pages.cpp).
  std::uint32_t OwnerId(const std::string& owner);
  void Claim(std::uint32_t page, const std::string& owner, const char* structure);
  void Claim(std::uint32_t page, std::uint32_t id, const char* structure);
  std::string OwnerOf(std::uint32_t page) const;
  bool Reference(RowPointer row);
  FileRowSet& Referenced();

  // The file's bounds: its size and header, its end, the pages no structure
  // reaches (checker_file_end.cpp).
  bool CheckHeader();
  bool IsForeignPage(std::uint32_t number);
  void CheckFileEnd(const UsageMap* freePages);
  void CountUnreachedPages(const UsageMap* freePages);

  // Usage maps: read, and held to the pages they list (checker_maps.cpp).
  std::optional<UsageMap> ReadMap(RowPointer where, const std::string& label, std::uint32_t tablePage);
  void CheckGlobalMapPage();
  void CheckSecondGlobalMap();
  void CheckMapRowPageOwners();
  void CheckFreePages(const UsageMap& freePages);
  void CheckColumnMaps(TableContext& table);

  // The catalog's rows and each table's definition (checker_tables.cpp).
  void CheckTableGuarded(const CatalogEntry& entry);
  void CheckCatalogRows(const std::vector<CatalogEntry>& entries);
  void CheckTable(const CatalogEntry& entry);
  bool CheckDefinitionHeader(const TableDef& def, const std::string& label);

  // A table's data pages walked on several threads as if on one (checker_walk.cpp).
  unsigned Threads(std::size_t units, std::size_t minPerThread) const;
  template <typename Workers>
  static bool WalksShareRows(const Workers& workers);
  template <typename Worker>
  void CarryOut(Worker& worker, TableContext& table, RowSet& live);
  void WalkDataPages(TableContext& table, RowSet& live);

  // Data pages, rows, overflow rows and long values (checker_rows.cpp).
  void CheckDataPage(TableContext& table, std::size_t index, RowSet& live);
  void CheckLayout(const DataPage& page);
  std::optional<Bytes> FollowOverflow(const TableDef& def, const std::string& label, RowPointer at,
                                      Bytes stub, PageRef& holder);
  bool SplitRowFrame(const RowSite& site, Bytes row);
  void CheckRow(const RowSite& site, Bytes data);
  void CheckLongValue(const RowSite& site, Bytes field);
  void CheckStoredLongValue(std::uint32_t owner, Bytes field, const std::string& where,
                            std::vector<std::uint32_t>& pages);

  // Index trees against the table's live rows (checker_index.cpp).
  template <typename Mismatch>
  void CheckKeys(const TableDef& def, const std::vector<KeyColumn>& columns, const KeyBatch& batch,
                 const std::string& ilabel, Mismatch&& mismatch);
  void CheckIndex(const TableDef& def, const std::string& label, std::size_t number,
                  const RowSet& live);

  // What an index's keys are made from: its columns, a row's fields and
  // nulls, the weights of learned orders (checker_keys.cpp).
  static std::optional<std::vector<KeyColumn>> KeyColumnsOf(const TableDef& def, const RealIndex& index);
  template <typename Use>
  bool WithRowFields(PageFile& file, const TableDef& def, RowPointer at, std::vector<RawField>& fields,
                     Use&& use, const std::vector<std::size_t>* wanted = nullptr) const;
  bool KeyOfRow(PageFile& file, const TableDef& def, const std::vector<KeyColumn>& columns,
                const std::vector<std::size_t>& positions, RowPointer at, std::vector<RawField>& fields,
                KeyPattern& pattern, std::u16string& text, bool& attested) const;
  std::size_t IndexedNulls(const TableDef& def, const RealIndex& index, RowPointer at);
  void HoldWeight(const std::string& ilabel, std::uint32_t leaf, RowPointer row, CharWeight w);
  static std::string CharText(char16_t c);
  static std::string WeightText(std::uint16_t weight);
  void NoteUnverifiedOrder(const TableDef& def, const RealIndex& index, const std::string& ilabel);
  void NoteLearnedWeights();

  PageFile& file_;
  CheckOptions options_;
  std::uint32_t pageCount_;
  std::vector<std::uint32_t> owner_;  // per page: index into owners_ + 1, 0 = nobody
  std::vector<std::string> owners_;
  std::unordered_map<std::string, std::uint32_t> ownerIds_;
  // Rows that hold another row's data: overflow targets and long-value rows.
  // Each may serve one user only. Made on first use (Referenced): most files need it.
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

}  // namespace jet::check_work
