#include "indexed_growth.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <set>

#include "common/utf.h"
#include "jet/page/data_page.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/index_tree.h"
#include "jet/index/index_tree_builder.h"
#include "jet/page/long_value.h"
#include "jet/os/file.h"
#include "jet/page/usage_map_writer.h"
#include "jet/table/row.h"
#include "jet/base/text.h"
#include "jet/page/usage_map.h"
#include "row_layout.h"

namespace inflate {

using namespace jet;

namespace {

constexpr std::uint32_t kFreeEvery = 10;   // one new page in ten stays free
constexpr std::uint32_t kDeleteEvery = 7;  // one new row in seven is deleted
constexpr std::size_t kMaxRowsPerPage = 255;
// Bytes of a long value one stored row holds; longer values become chains.
constexpr std::size_t kLongRowData = 4000;
// A copy's text keys end in its number, zero-padded so that no two copies'
// texts can meet (nor, short of one ending in eight digits, an old row's).
constexpr std::size_t kKeyDigits = 8;
// Index pages are filled to nine tenths: a page stays within its size when
// a compaction renumbers its row pointers and the entries share less.
constexpr std::size_t kIndexFill = kIndexEntryAreaSize * 9 / 10;

using PageBytes = std::array<std::uint8_t, kPageSize>;

// New page numbers in file order; every tenth is passed over and stays free.
class PageAllocator {
 public:
  explicit PageAllocator(std::uint32_t first) : first_(first), next_(first) {}
  std::uint32_t Take() {
    while ((next_ - first_) % kFreeEvery == kFreeEvery - 1) freed_.push_back(next_++);
    return next_++;
  }
  std::uint32_t next() const { return next_; }
  const std::vector<std::uint32_t>& freed() const { return freed_; }

 private:
  std::uint32_t first_, next_;
  std::vector<std::uint32_t> freed_;
};

// A data page (of a table's rows, or "LVAL" long-value rows) filled from its
// end backwards, as Access fills them.
class RowPage {
 public:
  RowPage(std::uint32_t number, std::uint32_t owner, bool longValues) : number_(number) {
    bytes_.fill(0);
    bytes_[0] = kPageData;
    bytes_[1] = 0x01;
    if (longValues) {
      std::copy_n("LVAL", 4, bytes_.begin() + kDataPageOwnerOffset);
    } else {
      PutU32(bytes_, kDataPageOwnerOffset, owner);
    }
    PutU16(bytes_, kDataPageFreeSpaceOffset, static_cast<std::uint16_t>(kPageSize - kDataPageRowTableOffset));
  }
  bool Fits(std::size_t size) const { return fill_.Fits(size); }
  RowPointer Add(std::span<const std::uint8_t> row, bool deleted) {
    // Access marks a deleted row with both flags, and other readers rely on it.
    const std::uint16_t flags = deleted ? kRowDeletedFlag | kRowOverflowFlag : 0;
    const auto number = static_cast<std::uint8_t>(fill_.rows());
    fill_.Add(bytes_, row, flags);
    return {number_, number};
  }
  std::uint32_t number() const { return number_; }
  PageBytes& Finish() { return bytes_; }

 private:
  std::uint32_t number_;
  PageBytes bytes_;
  DataPageFill fill_;
};

// An index column whose value each copy makes its own.
struct VariedColumn {
  std::size_t column = 0;      // into def.columns
  bool text = false;
  std::int64_t next = 0;       // long: the value of the next copy
  std::u16string prefix;       // text: the template's text, cut to leave room for the digits
};

class Growth {
 public:
  Growth(Database& db, const CatalogEntry& table, const std::string& dst, const GrowthOptions& options)
      : db_(db), file_(db.file()), def_(db.LoadTable(table.tablePage())), dst_(dst), options_(options) {}

  GrowthResult Run() {
    const std::uint32_t oldCount = file_.pageCount();
    const std::uint64_t wanted = std::max<std::uint64_t>(options_.megabytes * 1024 * 1024 / kPageSize, oldCount + 20);
    if (wanted >= 0xFFFFFF) throw JetError(ErrorKind::NotImplemented, "too large for Jet 4");
    total_ = static_cast<std::uint32_t>(wanted);
    // The estimate of the index pages may fall short by a little; the maps cover that too.
    ranges_ = (total_ + total_ / 8 + kPagesPerMapPage - 1) / kPagesPerMapPage;
    std::uint32_t mapPage = oldCount;
    auto takeMapPages = [&] {
      std::vector<std::uint32_t> pages;
      for (std::uint32_t r = 0; r < ranges_; ++r) pages.push_back(mapPage++);
      return pages;
    };
    tableMapPages_ = takeMapPages();
    globalMapPages_ = takeMapPages();
    for (const RealIndex& index : def_.realIndexes) {
      if (index.firstPage == 0) throw JetError(ErrorKind::NotImplemented, "an index of the table has no root page");
      indexMapPages_.push_back(takeMapPages());
    }
    // Each memo/OLE column's owned-pages map lists exactly the long-value
    // pages of that column, so it grows with the new ones.
    for (std::size_t i = 0; i < def_.columnMaps.size(); ++i) {
      if (def_.columnMaps[i].ownedPages.raw() != 0) columnMapPages_.emplace(i, takeMapPages());
    }
    alloc_.emplace(mapPage);

    PickTemplate();
    PlanVariation();
    ScanOldRows();
    out_ = File::CreateNew(dst_);
    for (std::uint32_t p = 0; p < oldCount; ++p) {
      PageBytes page;
      file_.ReadRaw(p, page);
      out_->WriteAt(std::uint64_t{p} * kPageSize, page);
    }
    AddRows();
    for (std::size_t i = 0; i < def_.realIndexes.size(); ++i) BuildIndex(i);
    WriteMaps();
    out_->Sync();
    result_.pages = total_;
    return result_;
  }

 private:
  void Put(std::uint32_t number, PageBytes page) {
    if (number != 0) file_.TogglePageEncoding(number, page);
    out_->WriteAt(std::uint64_t{number} * kPageSize, page);
  }

  // The first live row; its long values outside the row are read once and
  // copied for every copy that keeps them.
  void PickTemplate() {
    db_.ForEachRow(def_, [&](const RowLocation&, Bytes row) {
      if (template_.empty()) template_.assign(row.begin(), row.end());
    });
    if (template_.empty()) throw JetError(ErrorKind::NotImplemented, "the table has no row to copy");
    const std::vector<RawField> fields = SplitRow(def_, template_, "template row");
    std::set<std::uint16_t> indexed;
    for (const RealIndex& index : def_.realIndexes) {
      for (const IndexColumn& ic : index.columns) indexed.insert(ic.column);
    }
    for (std::size_t c = 0; c < def_.columns.size(); ++c) {
      const Column& column = def_.columns[c];
      if (!column.isLongValue() || !fields[c].present || fields[c].data.empty()) continue;
      if (ParseLongValueRef(fields[c].data, "template row").kind == LongValueKind::Inline) continue;
      if (indexed.count(column.number) != 0) {
        throw JetError(ErrorKind::NotImplemented, "column \"" + column.name + "\" is indexed and holds a long value");
      }
      longValues_.emplace_back(c, ReadLongValue(file_, fields[c].data, "template row"));
    }
    templateValues_ = IndexedValues(Bytes(template_));
  }

  // The row's values of indexed columns (the others stay null: keys need no more).
  std::vector<Value> IndexedValues(Bytes row) {
    std::vector<Value> values(def_.columns.size(), Null{});
    const std::vector<RawField> fields = SplitRow(def_, row, "row");
    for (const RealIndex& index : def_.realIndexes) {
      for (const IndexColumn& ic : index.columns) {
        for (std::size_t c = 0; c < def_.columns.size(); ++c) {
          if (def_.columns[c].number == ic.column) values[c] = DecodeField(file_, def_.columns[c], fields[c], "row");
        }
      }
    }
    return values;
  }

  // Long integer and text columns of the indexes vary per copy; a unique
  // index needs at least one of its columns to.
  void PlanVariation() {
    const std::vector<RawField> fields = SplitRow(def_, template_, "template row");
    for (std::size_t c = 0; c < def_.columns.size(); ++c) {
      const Column& column = def_.columns[c];
      bool inIndex = false;
      for (const RealIndex& index : def_.realIndexes) {
        for (const IndexColumn& ic : index.columns) inIndex = inIndex || ic.column == column.number;
      }
      if (!inIndex) continue;
      if (column.type == ColumnType::Long && column.fixed()) {
        varied_.push_back({c, false, 0, {}});
      } else if (column.type == ColumnType::Text && column.length / 2 >= kKeyDigits) {
        std::u16string text = fields[c].present ? common::Utf8ToUtf16(DecodeText(fields[c].data)) : std::u16string();
        text.resize(std::min<std::size_t>(text.size(), column.length / 2 - kKeyDigits));
        varied_.push_back({c, true, 0, text});
      }
    }
    for (const RealIndex& index : def_.realIndexes) {
      if ((index.flags & kIndexUniqueFlag) == 0) continue;
      bool varies = false;
      for (const IndexColumn& ic : index.columns) {
        for (const VariedColumn& v : varied_) varies = varies || def_.columns[v.column].number == ic.column;
      }
      if (!varies) {
        throw JetError(ErrorKind::NotImplemented,
                       "a unique index of the table has no long integer or text column wide enough to vary");
      }
    }
  }

  // Entries for the old live rows; long keys of the copies start past the largest old value.
  void ScanOldRows() {
    entries_.resize(def_.realIndexes.size());
    db_.ForEachRow(def_, [&](const RowLocation& at, Bytes row) {
      const std::vector<Value> values = IndexedValues(row);
      for (VariedColumn& v : varied_) {
        if (const auto* n = std::get_if<std::int64_t>(&values[v.column])) v.next = std::max(v.next, *n + 1);
      }
      AddEntries(values, at.row);
    });
  }

  void AddEntries(const std::vector<Value>& values, RowPointer at) {
    for (std::size_t i = 0; i < def_.realIndexes.size(); ++i) {
      const RealIndex& index = def_.realIndexes[i];
      if ((index.flags & kIndexIgnoreNullsFlag) != 0) {
        bool allNull = true;
        for (const IndexColumn& ic : index.columns) {
          for (std::size_t c = 0; c < def_.columns.size(); ++c) {
            if (def_.columns[c].number == ic.column && !std::holds_alternative<Null>(values[c])) allNull = false;
          }
        }
        if (allNull) continue;
      }
      IndexEntry e;
      e.key = EncodeIndexKey(def_, index, values);
      e.dataPage = at.page;
      e.dataRow = at.row;
      entries_[i].push_back(std::move(e));
    }
  }

  // A long value on new long-value pages: one row when it fits, else a
  // chain whose rows each start with the pointer to the next.
  // Each column keeps pages of its own, as Access keeps them.
  std::vector<std::uint8_t> StoreLongValue(std::size_t column, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> ref(kLongValueHeaderSize, 0);
    const auto length = static_cast<std::uint32_t>(value.size());
    std::optional<RowPage>& longPage = longPages_[column];
    auto add = [&](std::span<const std::uint8_t> row) {
      if (!longPage || !longPage->Fits(row.size())) {
        if (longPage) Put(longPage->number(), longPage->Finish());
        longPage.emplace(alloc_->Take(), 0, true);
        newLongPages_[column].push_back(longPage->number());
      }
      return longPage->Add(row, false);
    };
    if (value.size() <= kLongRowData) {
      PutU32(ref, 0, length | kLongValueSingleRowFlag);
      PutU32(ref, 4, add(value).raw());
    } else {
      // Stored last link first, so that each row knows where the next one went.
      std::uint32_t next = 0;
      const std::size_t links = (value.size() + kLongRowData - 1) / kLongRowData;
      for (std::size_t k = links; k-- > 0;) {
        const std::size_t from = k * kLongRowData, to = std::min(value.size(), from + kLongRowData);
        std::vector<std::uint8_t> row(4 + to - from);
        PutU32(row, 0, next);
        std::copy(value.begin() + static_cast<std::ptrdiff_t>(from), value.begin() + static_cast<std::ptrdiff_t>(to),
                  row.begin() + 4);
        next = add(row).raw();
      }
      PutU32(ref, 0, length);
      PutU32(ref, 4, next);
    }
    result_.longValueBytes += value.size();
    return ref;
  }

  // Index pages the entries so far would need, generously: pages two thirds full.
  std::uint32_t IndexReserve() const {
    double pages = 0;
    for (std::size_t i = 0; i < entryBytes_.size(); ++i) {
      pages += 1.5 * double(entries_[i].size()) * double(entryBytes_[i]) / double(kIndexFill) + 4;
    }
    return static_cast<std::uint32_t>(std::ceil(pages * kFreeEvery / (kFreeEvery - 1)));
  }

  void AddRows() {
    std::vector<Value> values = templateValues_;
    std::vector<FieldChange> changes;
    auto vary = [&](std::uint64_t copy) {
      changes.clear();
      for (const VariedColumn& v : varied_) {
        FieldChange change{v.column, true, {}};
        if (v.text) {
          std::string digits = std::to_string(copy);
          digits.insert(0, kKeyDigits - std::min(kKeyDigits, digits.size()), '0');
          const std::u16string text = v.prefix + common::Utf8ToUtf16(digits);
          for (char16_t ch : text) {
            change.data.push_back(static_cast<std::uint8_t>(ch));
            change.data.push_back(static_cast<std::uint8_t>(ch >> 8));
          }
          values[v.column] = common::Utf16ToUtf8(text);
        } else {
          const std::int64_t n = v.next + static_cast<std::int64_t>(copy);
          if (n > INT32_MAX) throw JetError(ErrorKind::NotImplemented, "long integer keys run out");
          change.data.resize(4);
          PutU32(change.data, 0, static_cast<std::uint32_t>(n));
          values[v.column] = n;
        }
        changes.push_back(std::move(change));
      }
    };
    vary(0);
    for (std::size_t i = 0; i < def_.realIndexes.size(); ++i) {
      entryBytes_.push_back(EncodeIndexKey(def_, def_.realIndexes[i], values).size() + 4);
    }
    std::size_t longPagesPerRow = 1;
    for (const auto& [column, value] : longValues_) longPagesPerRow += value.size() / kLongRowData + 1;
    const std::uint32_t slack = static_cast<std::uint32_t>(2 * (longPagesPerRow + 1) + 2);

    std::optional<RowPage> dataPage;
    std::uint64_t live = 0;
    for (std::uint64_t copy = 0;; ++copy) {
      if (alloc_->next() + IndexReserve() + slack >= total_) break;
      const bool deleted = (copy + 1) % kDeleteEvery == 0;
      vary(copy);
      const bool keepLong = !deleted && copy % options_.longEvery == 0;
      for (const auto& [column, value] : longValues_) {
        changes.push_back(keepLong ? FieldChange{column, true, StoreLongValue(column, value)} : FieldChange{column, false, {}});
      }
      const std::vector<std::uint8_t> row = ReplaceFields(def_, Bytes(template_), changes);
      if (!dataPage || !dataPage->Fits(row.size())) {
        if (dataPage) Put(dataPage->number(), dataPage->Finish());
        dataPage.emplace(alloc_->Take(), def_.page, false);
        dataPages_.push_back(dataPage->number());
      }
      const RowPointer at = dataPage->Add(row, deleted);
      if (!deleted) {
        AddEntries(values, at);
        ++live;
      }
    }
    if (dataPage) Put(dataPage->number(), dataPage->Finish());
    for (auto& [column, longPage] : longPages_) {
      if (longPage) Put(longPage->number(), longPage->Finish());
    }
    result_.rowsAdded = live;
  }

  // Counts of entries per page for one level, each page filled to kIndexFill.
  static std::vector<std::size_t> Breaks(const std::vector<IndexEntry>& entries, bool leaf) {
    std::vector<std::size_t> counts;
    std::vector<std::uint8_t> first;
    std::size_t sum = 0, prefix = 0;
    for (const IndexEntry& e : entries) {
      const std::vector<std::uint8_t> bytes = e.Bytes(leaf);
      if (!counts.empty()) {
        std::size_t shared = 0;
        while (shared < prefix && shared < bytes.size() && bytes[shared] == first[shared]) ++shared;
        if (sum + bytes.size() - counts.back() * shared <= kIndexFill) {
          sum += bytes.size();
          prefix = shared;
          ++counts.back();
          continue;
        }
      }
      counts.push_back(1);
      first = bytes;
      sum = bytes.size();
      prefix = bytes.size();
    }
    return counts;
  }

  // Rebuilds index i over every live row: the root stays on its page (the
  // definition keeps pointing at it), the other old pages become free.
  void BuildIndex(std::size_t i) {
    const RealIndex& index = def_.realIndexes[i];
    struct OldPages : IndexTreeVisitor {
      std::vector<std::uint32_t> pages;
      std::uint32_t leaf8 = 0, node8 = 0;
      std::uint8_t leaf26 = 0, node26 = 1;
      void OnPage(const IndexPage& page, int) override { pages.push_back(page.pageNumber); }
    } old;
    IndexTree(
        [this](std::uint32_t page, std::vector<std::uint8_t>& out) {
          PageRef p = file_.Read(page);
          out.assign(p->bytes.begin(), p->bytes.end());
        },
        index.firstPage, file_.pageCount())
        .Walk(old);
    for (std::uint32_t p : old.pages) {
      if (p != index.firstPage) freedIndexPages_.push_back(p);
    }
    // Bytes Access does not document, kept from the old root.
    PageRef root = file_.Read(index.firstPage);
    const bool rootIsLeaf = root->bytes[0] == kPageIndexLeaf;
    (rootIsLeaf ? old.leaf8 : old.node8) = U32(root->view(), 8, "index page");
    (rootIsLeaf ? old.leaf26 : old.node26) = root->bytes[26];

    std::vector<IndexEntry> entries = std::move(entries_[i]);
    std::sort(entries.begin(), entries.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    const IndexPageExtras extras{old.leaf8, old.node8, old.leaf26, old.node26};
    std::vector<std::uint32_t> treePages = BuildIndexTree(
        std::move(entries), def_.page, extras,
        [&](bool root) { return root ? index.firstPage : alloc_->Take(); },
        [&](std::uint32_t page, std::span<const std::uint8_t, kPageSize> bytes) {
          PageBytes copy;
          std::copy(bytes.begin(), bytes.end(), copy.begin());
          Put(page, copy);
        },
        [](const std::vector<IndexEntry>& level, bool leaf) {
          const std::vector<std::size_t> counts = Breaks(level, leaf);
          return std::vector<std::uint32_t>(counts.begin(), counts.end());
        });
    std::sort(treePages.begin(), treePages.end());
    indexPages_.push_back(std::move(treePages));
  }

  void WriteMaps() {
    // The file ends at its last page in use, short of or past the size asked
    // for by what the estimate of the index pages missed: zero pages after
    // every structure would read as pages appended to the database.
    total_ = alloc_->next();
    if (total_ > ranges_ * kPagesPerMapPage) throw JetError(ErrorKind::NotImplemented, "the maps fall short");
    std::vector<std::uint32_t> tablePages = UsageMap::Read(file_, def_.usedPages).pages();
    tablePages.insert(tablePages.end(), dataPages_.begin(), dataPages_.end());
    std::vector<std::uint32_t> freePages = UsageMap::Read(file_, kGlobalUsageMap).pages();
    freePages.insert(freePages.end(), alloc_->freed().begin(), alloc_->freed().end());
    freePages.insert(freePages.end(), freedIndexPages_.begin(), freedIndexPages_.end());
    for (std::uint32_t p = alloc_->next(); p < total_; ++p) freePages.push_back(p);
    std::sort(freePages.begin(), freePages.end());
    // The old owned pages of each long-value column and its new ones; the
    // free-space maps stay as they are (a subset of the old owned pages).
    std::map<std::size_t, std::vector<std::uint32_t>> columnPages;
    for (const auto& [i, mapPages] : columnMapPages_) {
      std::vector<std::uint32_t>& pages = columnPages[i] = UsageMap::Read(file_, def_.columnMaps[i].ownedPages).pages();
      for (std::size_t c = 0; c < def_.columns.size(); ++c) {
        if (def_.columns[c].number != def_.columnMaps[i].column) continue;
        const auto added = newLongPages_.find(c);
        if (added != newLongPages_.end()) pages.insert(pages.end(), added->second.begin(), added->second.end());
      }
      std::sort(pages.begin(), pages.end());
    }
    for (const auto& [c, pages] : newLongPages_) {
      bool mapped = false;
      for (const auto& [i, mapPages] : columnMapPages_) mapped = mapped || def_.columnMaps[i].column == def_.columns[c].number;
      if (!mapped) {
        throw JetError(ErrorKind::NotImplemented, "column \"" + def_.columns[c].name + "\" has no map of its long-value pages");
      }
    }
    PageBytes page{};
    for (std::uint32_t p : alloc_->freed()) Put(p, page);
    for (std::uint32_t p = alloc_->next(); p < total_; ++p) Put(p, page);

    for (std::uint32_t r = 0; r < ranges_; ++r) {
      WriteUsageMapPage(page, r, tablePages);
      Put(tableMapPages_[r], page);
      // Pages past the end of the file count as free, as Access marks them.
      WriteUsageMapPage(page, r, freePages, total_);
      Put(globalMapPages_[r], page);
      for (std::size_t i = 0; i < indexPages_.size(); ++i) {
        WriteUsageMapPage(page, r, indexPages_[i]);
        Put(indexMapPages_[i][r], page);
      }
      for (const auto& [i, mapPages] : columnMapPages_) {
        WriteUsageMapPage(page, r, columnPages[i]);
        Put(mapPages[r], page);
      }
    }
    // The map rows, each patched in its page (several may share one), and the row count.
    std::vector<std::pair<RowPointer, const std::vector<std::uint32_t>*>> rows = {
        {kGlobalUsageMap, &globalMapPages_}, {def_.usedPages, &tableMapPages_}};
    for (std::size_t i = 0; i < def_.realIndexes.size(); ++i) {
      rows.emplace_back(RowPointer::FromRaw(def_.realIndexes[i].usedPagesRaw), &indexMapPages_[i]);
    }
    for (const auto& [i, mapPages] : columnMapPages_) rows.emplace_back(def_.columnMaps[i].ownedPages, &mapPages);
    std::set<std::uint32_t> mapRowPages;
    for (const auto& [at, pages] : rows) mapRowPages.insert(at.page);
    for (std::uint32_t number : mapRowPages) {
      PageRef source = file_.Read(number);
      page = source->bytes;
      DataPage dp(source);
      for (const auto& [at, pages] : rows) {
        if (at.page != number) continue;
        const RowSlot& s = dp.slot(at.row);
        if (!WriteReferenceMapRow(std::span<std::uint8_t>(page).subspan(s.start, s.end - s.start), *pages)) {
          throw JetError(ErrorKind::NotImplemented, "a usage map row is too short for a reference map");
        }
      }
      Put(number, page);
    }
    PageRef tdef = file_.Read(def_.page);
    page = tdef->bytes;
    PutU32(page, 16, static_cast<std::uint32_t>(def_.rowCount + result_.rowsAdded));
    Put(def_.page, page);
  }

  Database& db_;
  PageFile& file_;
  const TableDef def_;
  const std::string dst_;
  const GrowthOptions options_;
  std::unique_ptr<File> out_;
  std::uint32_t total_ = 0, ranges_ = 0;
  std::vector<std::uint32_t> tableMapPages_, globalMapPages_;
  std::vector<std::vector<std::uint32_t>> indexMapPages_;
  std::optional<PageAllocator> alloc_;

  std::vector<std::uint8_t> template_;
  std::vector<Value> templateValues_;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> longValues_;  // column, value
  std::vector<VariedColumn> varied_;

  std::vector<std::vector<IndexEntry>> entries_;  // per real index
  std::vector<std::size_t> entryBytes_;           // per real index: a new row's entry
  std::vector<std::uint32_t> dataPages_;
  std::map<std::size_t, std::optional<RowPage>> longPages_;       // per column (into def.columns)
  std::map<std::size_t, std::vector<std::uint32_t>> newLongPages_;  // per column, in order taken
  std::map<std::size_t, std::vector<std::uint32_t>> columnMapPages_;  // per columnMaps entry
  std::vector<std::vector<std::uint32_t>> indexPages_;  // per real index: its tree, ascending
  std::vector<std::uint32_t> freedIndexPages_;
  GrowthResult result_;
};

}  // namespace

GrowthResult GrowIndexedTable(Database& db, const CatalogEntry& table, const std::string& dst,
                              const GrowthOptions& options) {
  return Growth(db, table, dst, options).Run();
}

}  // namespace inflate
