#include "jet/compactor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

#include "jet/catalog.h"
#include "jet/checker.h"
#include "jet/data_page.h"
#include "jet/database.h"
#include "jet/index_layout.h"
#include "jet/index_tree.h"
#include "jet/long_value.h"
#include "jet/os/file.h"
#include "jet/page_writer.h"
#include "jet/row.h"
#include "jet/row_packing.h"
#include "jet/salvage.h"
#include "jet/table_def.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr std::uint32_t kNoPage = UINT32_MAX;
// A long-value page has room while it can take one more row: its slot, a
// chain link and a byte.
constexpr std::size_t kLongValueRoom = 2 + 4 + 1;

// A usage map row to be rewritten for the new page numbers.
struct MapJob {
  RowPointer location;          // in source numbering
  std::uint8_t kind = kUsageMapInline;
  std::vector<std::uint32_t> pages;     // source numbering
  std::vector<std::uint32_t> mapPages;  // reference maps: source numbering, 0 = none
  bool global = false;                  // the global map lists free pages
  // A long-value column's map: its owned pages, or those with room.
  std::optional<std::size_t> longColumn;  // in longColumns_
  bool freeSpace = false;
};

// The long values of one memo or OLE column: the rows its live rows
// reference, in order of first reference, each once, and where they go.
struct LongColumnPlan {
  std::uint32_t table = 0;  // definition page, source numbering
  std::uint16_t column = 0;
  std::vector<std::uint32_t> rows;   // raw row pointers, source numbering
  std::vector<std::uint32_t> pages;  // source pages holding them, ascending
  // Repacked: packed page j holds rows [packed[j], packed[j + 1]) and takes
  // the place of source page homes[j]; freeSpace[j] is what it has left.
  std::vector<std::uint32_t> packed;
  std::vector<std::uint32_t> homes;
  std::vector<std::size_t> freeSpace;
};

// One real index rebuilt densely. Pages are laid out level by level, leaves
// first, the root last; rebuilt page i takes the place of homes[i], the
// lowest of the index's own source pages, and the rest are dropped.
struct IndexPlan {
  std::uint32_t table = 0;        // definition page, source numbering
  std::uint32_t index = 0;        // real index number
  std::uint32_t sourceRoot = 0;
  std::vector<std::uint32_t> sourcePages;            // ascending
  std::uint32_t leaf8 = 0, node8 = 0;                // bytes Access does not document, as found
  std::uint8_t leaf26 = 0, node26 = 1;
  std::vector<std::vector<std::uint32_t>> levels;    // per level from the leaves up: entries (or children) per page
  std::vector<std::uint32_t> homes;                  // empty: rewritten page for page instead
  // Laid out again from the real entry bytes: the pages the tree takes past
  // its own source pages, added at the end of the file, in the new numbering.
  std::vector<std::uint32_t> extraSlots;
};

// Where an index over an object id keeps it in its keys.
struct IdKey {
  std::size_t offset = 0;  // of the column's flag byte in the key
  bool ascending = true;
};

struct TablePlan {
  TableDef def;
  std::vector<std::uint32_t> rootHome;  // per real index: the source page its rebuilt root takes, or 0
  std::vector<std::uint32_t> rootSlot;  // per real index: its relaid root in the new numbering, or 0
  std::vector<std::size_t> idColumns;           // columns holding object ids
  std::vector<std::vector<IdKey>> idKeys;       // per real index, where its keys hold ids

  // Repacking: the live rows, in storage order, are laid on as few pages as
  // they need, which take the places of the table's first data pages.
  bool repack = false;
  std::vector<std::uint32_t> dataPages;                  // ascending, source numbering
  std::vector<std::uint32_t> firstOrdinal;               // per data page: ordinal of its first live row
  std::vector<std::array<std::uint64_t, 4>> liveSlots;   // per data page: slots that are live rows
  std::vector<std::uint32_t> packedFirstOrdinal;         // per packed page, plus the total at the end
  // Write cursor over the live rows, in ordinal order.
  std::size_t cursorPage = 0;
  std::size_t cursorSlot = 0;
  std::optional<DataPage> cursorData;  // the page under the cursor, parsed once
};


class Compaction {
 public:
  explicit Compaction(const CompactOptions& options) : options_(options) {}

  CompactStats Run() {
    // Refused before anything is opened: a FIFO by that name would block an open.
    if (File::Exists(options_.destinationPath)) {
      throw JetError(ErrorKind::DestinationExists, options_.destinationPath + " already exists");
    }
    db_ = Database::Open(options_.sourcePath, options_.sourcePassword);
    PageFile& file = db_->file();
    // The copy is written under a passing name beside the destination and
    // takes the destination's name only when whole, so a killed run never
    // leaves a partial file there; it is never readable by more users than
    // the source is.
    const std::uint32_t permissions = file.file().Permissions();
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
      temporaryPath_ = options_.destinationPath + suffix + ".partial";
      try {
        out_ = File::CreateNew(temporaryPath_, permissions);
        break;
      } catch (const JetError& e) {
        if (e.kind() != ErrorKind::DestinationExists || attempt == 99) throw;
      }
    }
    created_ = true;
    const std::uint32_t sourcePages = file.pageCount();
    CheckReport report = CheckDatabase(file);
    RepairReport repair;
    if (!report.clean() && options_.repair) {
      // From here on the salvaged copy stands in for the source.
      repair = salvaged_.Salvage(db_, options_.sourcePassword, report, temporaryPath_ + ".salvage");
    } else if (!report.clean()) {
      std::string message = "the source database is damaged: " + report.findings.front().Text();
      if (report.findings.size() > 1) {
        message += " (and " + std::to_string(report.findings.size() - 1) + " more findings)";
      }
      throw JetError(ErrorKind::Corrupt, message);
    }
    Plan();
    Write();
    return {sourcePages, newCount_, std::move(repair)};
  }

 private:
  // ---- planning: which pages live, where they go -------------------------

  void Plan() {
    PageFile& file = db_->file();
    const std::uint32_t count = file.pageCount();
    live_.assign(count, false);
    fixed_.assign(count, false);
    if (count < 3) throw JetError(ErrorKind::Corrupt, "header on page 0: the file has fewer than 3 pages");
    MarkFixed(0);
    MarkFixed(1);
    AddMap(kGlobalUsageMap, true);

    std::vector<std::uint32_t> tablePages;
    for (const CatalogEntry& e : db_->catalog().Tables()) tablePages.push_back(e.tablePage());
    if (std::find(tablePages.begin(), tablePages.end(), kCatalogPage) == tablePages.end()) {
      tablePages.insert(tablePages.begin(), kCatalogPage);
    }
    for (std::uint32_t page : tablePages) {
      if (tables_.count(page) != 0) continue;
      PlanTable(page);
    }
    std::sort(overflowTargets_.begin(), overflowTargets_.end());
    std::sort(chainRows_.begin(), chainRows_.end());
    for (auto& [page, plan] : tables_) PlanRepack(plan);
    PlanLongValues();
    PlanMapRows();
    PlanIdKeys();
    for (IndexPlan& index : indexes_) PlanIndex(index);

    // Definitions stay where they are; everything else fills the gaps from the front.
    newOf_.assign(count, kNoPage);
    std::uint32_t slot = 0;
    std::uint32_t last = 0;
    for (std::uint32_t p = 0; p < count; ++p) {
      if (!live_[p]) continue;
      if (fixed_[p]) {
        newOf_[p] = p;
      } else {
        while (slot < count && fixed_[slot]) ++slot;
        newOf_[p] = slot++;
      }
      last = std::max(last, newOf_[p]);
    }
    newCount_ = last + 1;
    oldOf_.assign(newCount_, kNoPage);
    for (std::uint32_t p = 0; p < count; ++p) {
      if (newOf_[p] != kNoPage) oldOf_[newOf_[p]] = p;
    }
    for (std::uint32_t s = 0; s < newCount_; ++s) {
      if (oldOf_[s] == kNoPage) holes_.push_back(s);
    }
    if (newOf_[kCatalogPage] != kCatalogPage) {
      throw JetError(ErrorKind::Corrupt, "catalog on page 2: pages before it are not in use");
    }
    PlanIds();
    for (IndexPlan& index : indexes_) RelayIndex(index);
  }

  // Tables are renumbered with their definition pages, which are their ids.
  // The new numbering keeps the order of the old one, so every index over an
  // id keeps its order and only the key bytes change. Other objects' ids
  // (containers, queries, ...) stay; none may meet a table's new id.
  void PlanIds() {
    std::map<std::uint32_t, std::string> ids;  // every object id after renumbering
    for (const CatalogEntry& e : db_->catalog().entries()) {
      std::uint32_t id = static_cast<std::uint32_t>(e.id);
      if (e.isTable() && tables_.count(e.tablePage()) != 0) {
        if ((id & 0xFF000000) != 0) {
          throw JetError(ErrorKind::NotImplemented,
                         "catalog: table \"" + e.name + "\" has the id " + std::to_string(id) +
                             ", which is not its definition page");
        }
        idMap_[id] = newOf_[id];
        id = newOf_[id];
        newTableIds_.insert(id);
      }
      if (!ids.emplace(id, e.name).second) {
        throw JetError(ErrorKind::Corrupt, "catalog: \"" + e.name + "\" and \"" + ids[id] +
                                               "\" would share the id " + std::to_string(id));
      }
    }
  }

  // The columns that hold object ids (the catalog's own and the permissions')
  // and where index keys hold them; known before indexes are laid out, since
  // renumbered ids change those key bytes.
  void PlanIdKeys() {
    for (auto& [page, plan] : tables_) {
      std::string name;
      for (const CatalogEntry& e : db_->catalog().Tables()) {
        if (e.tablePage() == page) name = e.name;
      }
      std::vector<std::string> wanted;
      if (page == kCatalogPage) wanted = {"Id", "ParentId"};
      if (name == "MSysACEs") wanted = {"ObjectId"};
      for (std::size_t c = 0; c < plan.def.columns.size(); ++c) {
        const Column& col = plan.def.columns[c];
        if (std::find(wanted.begin(), wanted.end(), col.name) == wanted.end()) continue;
        if (col.type != ColumnType::Long || !col.fixed()) {
          throw JetError(ErrorKind::NotImplemented, "table \"" + name + "\": column " + col.name +
                                                        " is not the long integer it should be");
        }
        plan.idColumns.push_back(c);
      }
      if (plan.idColumns.empty()) continue;
      // Keys of indexes over an id column: a flag byte and four bytes per
      // long column, so the id's place is known while only long columns precede it.
      plan.idKeys.resize(plan.def.realIndexes.size());
      for (std::size_t i = 0; i < plan.def.realIndexes.size(); ++i) {
        std::size_t offset = 0;
        bool located = true;
        for (const IndexColumn& ic : plan.def.realIndexes[i].columns) {
          std::size_t c = 0;
          while (c < plan.def.columns.size() && plan.def.columns[c].number != ic.column) ++c;
          if (c == plan.def.columns.size()) {
            throw JetError(ErrorKind::Corrupt, "table \"" + name + "\": an index names a missing column");
          }
          const bool isId = std::find(plan.idColumns.begin(), plan.idColumns.end(), c) != plan.idColumns.end();
          if (isId && !located) {
            throw JetError(ErrorKind::NotImplemented,
                           "table \"" + name + "\": an index keeps an id after a column of varying size");
          }
          if (isId) plan.idKeys[i].push_back({offset, ic.ascending});
          if (plan.def.columns[c].type == ColumnType::Long) {
            offset += 5;
          } else {
            located = false;
          }
        }
      }
    }
  }

  // An id as it reads after renumbering; an id that is no table's must not
  // come to name one of the renumbered tables.
  std::uint32_t NewId(std::uint32_t old) const {
    auto it = idMap_.find(old);
    if (it != idMap_.end()) return it->second;
    if (newTableIds_.count(old) != 0) {
      throw JetError(ErrorKind::NotImplemented, "the id " + std::to_string(old) +
                                                    " of no table would name a renumbered table");
    }
    return old;
  }

  // Lays an index out densely. Where the dense tree would need more pages
  // than the source's (the bound above is cautious), the index is rewritten
  // page for page instead, so compaction never grows it (RelayIndex steps in
  // where a page's remapped entries would no longer fit).
  void PlanIndex(IndexPlan& index) {
    PageFile& file = db_->file();
    const TablePlan& table = tables_.at(index.table);
    std::size_t cap = SIZE_MAX;
    if (index.index < table.idKeys.size()) {
      for (const IdKey& k : table.idKeys[index.index]) cap = std::min(cap, k.offset);
    }
    IndexLevelLayout leaves(true, cap);
    IndexTree(
        [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
          PageRef p = file.Read(page);
          out.assign(p->bytes.begin(), p->bytes.end());
        },
        index.sourceRoot, file.pageCount())
        .ForEachEntry([&](const IndexEntry& e) { leaves.Add(e.key); });
    if (leaves.counts_.empty()) return;  // an empty index keeps its single empty leaf
    std::size_t total = leaves.counts_.size();
    index.levels.push_back(leaves.counts_);
    std::vector<std::vector<std::uint8_t>> keys = std::move(leaves.lastKeys_);
    while (keys.size() > 1) {
      IndexLevelLayout nodes(false, cap);
      for (const auto& key : keys) nodes.Add(key);
      if (nodes.counts_.size() >= keys.size()) {  // keys too long to ever narrow to a root
        index.levels.clear();
        return;
      }
      total += nodes.counts_.size();
      index.levels.push_back(nodes.counts_);
      keys = std::move(nodes.lastKeys_);
    }
    if (total > index.sourcePages.size()) {
      index.levels.clear();
      return;
    }
    index.homes.assign(index.sourcePages.begin(), index.sourcePages.begin() + static_cast<std::ptrdiff_t>(total));
    for (std::size_t i = total; i < index.sourcePages.size(); ++i) live_[index.sourcePages[i]] = false;
    for (std::uint32_t p : index.homes) rebuiltHome_[p] = static_cast<std::size_t>(&index - indexes_.data());
    tables_.at(index.table).rootHome[index.index] = index.homes.back();
  }

  // An index kept page for page must still fit its pages once its entries
  // are remapped; where repacked rows leave the row pointers sharing less
  // prefix than before (a full page of nearly equal keys), it is laid out
  // densely instead, from the real entry bytes now that the new numbering is
  // known: on its own pages first, then on pages added at the end of the
  // file. Its own pages it no longer needs are left free.
  void RelayIndex(IndexPlan& index) {
    if (!index.homes.empty() || index.sourcePages.empty()) return;
    PageFile& file = db_->file();
    TablePlan& table = tables_.at(index.table);
    bool fits = true;
    for (std::uint32_t p : index.sourcePages) {
      PageRef raw = file.Read(p);
      IndexPage page = ParseIndexPage(raw->bytes, p);
      RemapPageEntries(page, p);
      if (IndexEntriesSize(page.entries, page.leaf) > kIndexEntryAreaSize) {
        fits = false;
        break;
      }
    }
    if (fits) return;

    std::vector<IndexEntry> entries = RemappedEntries(index);
    auto slotOf = [&](std::size_t i) {
      return i < index.sourcePages.size() ? newOf_[index.sourcePages[i]] : index.extraSlots[i - index.sourcePages.size()];
    };
    std::size_t total = 0;
    for (bool leaf = true;; leaf = false) {
      IndexLevelLayout layout(leaf, SIZE_MAX);
      for (const IndexEntry& e : entries) layout.AddEntry(e.Bytes(leaf));
      if (!leaf && layout.counts_.size() >= entries.size()) {
        throw JetError(ErrorKind::NotImplemented, "index page on page " + std::to_string(index.sourceRoot) +
                                                      ": its entries no longer fit one page");
      }
      index.levels.push_back(layout.counts_);
      while (total + layout.counts_.size() > index.sourcePages.size() + index.extraSlots.size()) {
        index.extraSlots.push_back(newCount_++);
      }
      std::vector<IndexEntry> above;
      std::size_t next = 0;
      for (std::uint32_t count : layout.counts_) {
        next += count;
        above.push_back(entries[next - 1]);
        above.back().childPage = slotOf(total++);
      }
      if (above.size() == 1) break;
      entries = std::move(above);
    }
    const std::size_t own = std::min(total, index.sourcePages.size());
    index.homes.assign(index.sourcePages.begin(), index.sourcePages.begin() + static_cast<std::ptrdiff_t>(own));
    for (std::size_t i = own; i < index.sourcePages.size(); ++i) {
      const std::uint32_t p = index.sourcePages[i];
      live_[p] = false;
      oldOf_[newOf_[p]] = kNoPage;
      holes_.push_back(newOf_[p]);
      newOf_[p] = kNoPage;
    }
    std::sort(holes_.begin(), holes_.end());
    oldOf_.resize(newCount_, kNoPage);
    const std::size_t number = static_cast<std::size_t>(&index - indexes_.data());
    for (std::uint32_t p : index.homes) rebuiltHome_[p] = number;
    for (std::uint32_t s : index.extraSlots) {
      extraIndexPage_[s] = number;
      extraOfMap_[table.def.realIndexes[index.index].usedPagesRaw].push_back(s);
    }
    table.rootSlot[index.index] = slotOf(total - 1);
  }

  // Counts a table's live rows and decides where each goes. Tables whose
  // pages also hold usage maps or long values keep their pages as they are.
  void PlanRepack(TablePlan& plan) {
    PageFile& file = db_->file();
    for (std::uint32_t p : plan.dataPages) {
      if (mapRowsByPage_.count(p) != 0 || longValuePages_.count(p) != 0) return;
    }
    const std::string where = "table definition on page " + std::to_string(plan.def.page);
    std::uint32_t ordinal = 0;
    std::vector<std::size_t> sizes;
    for (std::uint32_t p : plan.dataPages) {
      PageRef source = file.Read(p);
      DataPage page(source);
      plan.firstOrdinal.push_back(ordinal);
      std::array<std::uint64_t, 4> live{};
      for (std::size_t r = 0; r < page.rowCount(); ++r) {
        const RowSlot& s = page.slot(r);
        if (s.deleted()) continue;
        std::size_t size = page.row(r).size();
        if (s.overflow()) {
          PageRef target;
          size = OverflowData(RowPointer::FromRaw(U32(page.row(r), 0, where)), target).size();
        }
        live[r / 64] |= std::uint64_t{1} << (r % 64);
        sizes.push_back(size);
        ++ordinal;
      }
      plan.liveSlots.push_back(live);
    }
    const RowPacking packing = PackRows(sizes);
    if (packing.pages() > plan.dataPages.size()) return;  // never more pages than before
    for (std::size_t j = packing.pages(); j < plan.dataPages.size(); ++j) live_[plan.dataPages[j]] = false;
    plan.packedFirstOrdinal = packing.firsts;
    plan.repack = true;
  }

  // The data of an overflow row. Its slot is flagged deleted so that scans
  // skip it; the checker has made sure it belongs to the same table.
  Bytes OverflowData(RowPointer at, PageRef& holder) {
    holder = db_->file().Read(at.page);
    return DataPage(holder).row(at.row);
  }

  // Where a row of a repacked table goes, as a raw row pointer.
  std::uint32_t NewRowOf(const TablePlan& plan, std::uint32_t page, std::uint8_t row) const {
    auto it = std::lower_bound(plan.dataPages.begin(), plan.dataPages.end(), page);
    const std::size_t j = static_cast<std::size_t>(it - plan.dataPages.begin());
    if (it == plan.dataPages.end() || *it != page || !(plan.liveSlots[j][row / 64] >> (row % 64) & 1)) {
      throw JetError(ErrorKind::Corrupt, "index entry points at page " + std::to_string(page) + " row " +
                                             std::to_string(row) + ", which is no live row of its table");
    }
    std::uint32_t ordinal = plan.firstOrdinal[j];
    for (unsigned r = 0; r < row; ++r) ordinal += (plan.liveSlots[j][r / 64] >> (r % 64)) & 1;
    auto packed = std::upper_bound(plan.packedFirstOrdinal.begin(), plan.packedFirstOrdinal.end() - 1, ordinal) - 1;
    const std::size_t k = static_cast<std::size_t>(packed - plan.packedFirstOrdinal.begin());
    return RowPointer{newOf_[plan.dataPages[k]], static_cast<std::uint8_t>(ordinal - *packed)}.raw();
  }

  void MarkLive(std::uint32_t page) {
    if (page >= live_.size()) {
      throw JetError(ErrorKind::Corrupt, "page " + std::to_string(page) + " is past the end of the file");
    }
    live_[page] = true;
  }
  void MarkFixed(std::uint32_t page) {
    MarkLive(page);
    fixed_[page] = true;
  }

  void AddMap(RowPointer at, bool global, std::optional<std::size_t> longColumn = std::nullopt,
              bool freeSpace = false) {
    if (at.page == 0) return;
    if (mapsByLocation_.count(at.raw()) != 0) {
      if (longColumn) {
        throw JetError(ErrorKind::NotImplemented, "usage map at page " + std::to_string(at.page) + " row " +
                                                      std::to_string(at.row) + " serves more than one structure");
      }
      return;
    }
    UsageMap map = UsageMap::Read(db_->file(), at);
    MarkLive(at.page);
    MapJob job;
    job.location = at;
    job.kind = map.kind();
    job.pages = map.pages();
    job.mapPages = map.mapPages();
    job.global = global;
    job.longColumn = longColumn;
    job.freeSpace = freeSpace;
    for (std::size_t range = 0; range < job.mapPages.size(); ++range) {
      const std::uint32_t mp = job.mapPages[range];
      if (mp == 0) continue;
      MarkLive(mp);
      mapPageOwner_[mp] = {at.raw(), static_cast<std::uint32_t>(range)};
    }
    mapsByLocation_.emplace(at.raw(), std::move(job));
    mapRowsByPage_[at.page].push_back(at.row);
  }

  void PlanTable(std::uint32_t tablePage) {
    PageFile& file = db_->file();
    TablePlan plan;
    plan.def = ReadTableDef(file, tablePage);
    const TableDef& def = plan.def;
    for (std::uint32_t p : def.pages) MarkLive(p);

    AddMap(def.usedPages, false);
    AddMap(def.freePages, false);
    plan.rootHome.assign(def.realIndexes.size(), 0);
    plan.rootSlot.assign(def.realIndexes.size(), 0);
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
      const RealIndex& ri = def.realIndexes[i];
      AddMap(RowPointer::FromRaw(ri.usedPagesRaw), false);
      if (ri.firstPage != 0) {
        IndexPlan index;
        index.table = tablePage;
        index.index = static_cast<std::uint32_t>(i);
        index.sourceRoot = ri.firstPage;
        IndexTree tree(
            [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
              PageRef p = file.Read(page);
              out.assign(p->bytes.begin(), p->bytes.end());
            },
            ri.firstPage, file.pageCount());
        struct Pages : IndexTreeVisitor {
          Compaction* self;
          std::uint32_t table;
          std::uint32_t index;
          IndexPlan* plan;
          bool leafSeen = false, nodeSeen = false;
          void OnPage(const IndexPage& page, int) override {
            self->MarkLive(page.pageNumber);
            self->indexOfPage_[page.pageNumber] = {table, index};
            plan->sourcePages.push_back(page.pageNumber);
            bool& seen = page.leaf ? leafSeen : nodeSeen;
            if (seen) return;
            seen = true;
            PageRef raw = self->db_->file().Read(page.pageNumber);
            (page.leaf ? plan->leaf8 : plan->node8) = U32(raw->view(), 8, "index page");
            (page.leaf ? plan->leaf26 : plan->node26) = raw->bytes[26];
          }
        } visitor;
        visitor.self = this;
        visitor.table = tablePage;
        visitor.index = static_cast<std::uint32_t>(i);
        visitor.plan = &index;
        tree.Walk(visitor);
        std::sort(index.sourcePages.begin(), index.sourcePages.end());
        indexes_.push_back(std::move(index));
      }
    }

    // Data pages are those of the table's map that the table owns.
    UsageMap used = UsageMap::Read(file, def.usedPages);
    for (std::uint32_t p : used.pages()) {
      PageRef page = file.Read(p);
      if (page->bytes[0] == kPageData && DataPage(page).owner() == def.page) {
        MarkLive(p);
        plan.dataPages.push_back(p);
      }
    }

    std::vector<std::size_t> longColumns;
    std::map<std::uint16_t, LongColumnPlan> byColumn;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
      if (!def.columns[i].isLongValue()) continue;
      longColumns.push_back(i);
      byColumn[def.columns[i].number] = {tablePage, def.columns[i].number, {}, {}, {}, {}, {}};
    }
    std::string where;
    std::uint32_t wherePage = 0;
    ForEachLiveRow(file, def, [&](const RowLocation& at, Bytes row) {
      if (where.empty() || wherePage != at.row.page) {
        wherePage = at.row.page;
        where = "row on page " + std::to_string(at.row.page);
      }
      if (!(at.data == at.row)) {
        MarkLive(at.data.page);
        overflowTargets_.push_back(at.data.raw());
      }
      if (longColumns.empty()) return;
      std::vector<RawField> fields = SplitRow(def, row, where);
      for (std::size_t c : longColumns) {
        const RawField& f = fields[c];
        if (!f.present || f.data.empty()) continue;
        LongValueRef ref = ParseLongValueRef(f.data, where);
        if (ref.kind == LongValueKind::Inline) continue;
        const bool chain = ref.kind == LongValueKind::Chain;
        LongColumnPlan& lc = byColumn[def.columns[c].number];
        ForEachLongValueRow(file, ref, where, [&](RowPointer lv, Bytes) {
          MarkLive(lv.page);
          longValuePages_.insert(lv.page);
          if (chain) chainRows_.push_back(lv.raw());
          lc.rows.push_back(lv.raw());
          lc.pages.push_back(lv.page);
        });
      }
    });
    // The column maps are rewritten for the values' new places.
    std::map<std::uint16_t, std::size_t> planOf;
    for (auto& [number, lc] : byColumn) {
      std::sort(lc.pages.begin(), lc.pages.end());
      lc.pages.erase(std::unique(lc.pages.begin(), lc.pages.end()), lc.pages.end());
      planOf[number] = longColumns_.size();
      longColumns_.push_back(std::move(lc));
    }
    for (const ColumnUsageMap& m : def.columnMaps) {
      auto it = planOf.find(m.column);
      if (it == planOf.end()) {
        throw JetError(ErrorKind::Corrupt, "table definition on page " + std::to_string(tablePage) +
                                               ": a long-value map names column " + std::to_string(m.column) +
                                               ", which is no memo or OLE column");
      }
      AddMap(m.ownedPages, false, it->second, false);
      AddMap(m.freePages, false, it->second, true);
    }
    tables_.emplace(tablePage, std::move(plan));
  }

  // Lays the usage-map rows that sit on pages of their own (no table's rows,
  // no long values) on as few such pages as they need, in the order they
  // were stored; the pages they leave are dropped. The global map stays in
  // its place on page 1.
  void PlanMapRows() {
    PageFile& file = db_->file();
    std::vector<std::uint32_t> pages;
    for (const auto& [page, rows] : mapRowsByPage_) {
      if (page == kGlobalUsageMap.page) continue;
      DataPage data(file.Read(page));
      if (data.isLongValuePage() || tables_.count(data.owner()) != 0) continue;
      std::size_t live = 0;
      for (std::size_t r = 0; r < data.rowCount(); ++r) live += !data.slot(r).deleted();
      if (live != rows.size()) continue;  // something else lives there too
      if (std::any_of(rows.begin(), rows.end(), [&](std::uint8_t r) { return data.slot(r).deleted(); })) continue;
      pages.push_back(page);
    }
    if (pages.size() < 2) return;
    std::vector<std::uint32_t> rows;  // raw row pointers, in stored order
    for (std::uint32_t page : pages) {
      std::vector<std::uint8_t> mine = mapRowsByPage_.at(page);
      std::sort(mine.begin(), mine.end());
      for (std::uint8_t r : mine) rows.push_back(RowPointer{page, r}.raw());
    }
    std::vector<std::size_t> sizes;
    for (std::uint32_t raw : rows) {
      PageRef holder;
      sizes.push_back(ReadRowAt(file, RowPointer::FromRaw(raw), holder, "usage map").size());
    }
    const std::vector<std::uint32_t> firsts = PackRows(sizes).firsts;
    if (firsts.size() - 1 >= pages.size()) return;  // nothing to gain
    for (std::size_t j = 0; j + 1 < firsts.size(); ++j) {
      mapHome_[pages[j]] = std::vector<std::uint32_t>(rows.begin() + firsts[j], rows.begin() + firsts[j + 1]);
      for (std::uint32_t i = firsts[j]; i < firsts[j + 1]; ++i) {
        movedMapRow_[rows[i]] = RowPointer{pages[j], static_cast<std::uint8_t>(i - firsts[j])}.raw();
      }
    }
    for (std::size_t j = firsts.size() - 1; j < pages.size(); ++j) live_[pages[j]] = false;
  }

  // Lays out a page of usage-map rows: the rows from the end of the page
  // backwards, each rewritten for the new numbering. The header stays.
  void BuildMapPage(const std::vector<std::uint32_t>& rows, std::span<std::uint8_t, kPageSize> bytes) {
    PageFile& file = db_->file();
    std::vector<Bytes> bytesOf;
    std::vector<PageRef> holders;
    for (std::uint32_t raw : rows) {
      holders.emplace_back();
      bytesOf.push_back(ReadRowAt(file, RowPointer::FromRaw(raw), holders.back(), "usage map"));
    }
    const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, bytesOf);
    for (std::size_t n = 0; n < rows.size(); ++n) {
      RewriteMapRow(mapsByLocation_.at(rows[n]), bytes.subspan(starts[n], bytesOf[n].size()));
    }
  }

  // Where a usage map row goes, as a raw row pointer in the new numbering.
  std::uint32_t NewMapPointer(std::uint32_t raw, const char* what) const {
    auto it = movedMapRow_.find(raw);
    return NewRowPointer(it == movedMapRow_.end() ? raw : it->second, what);
  }

  // Lays each long-value column's rows on as few pages as they need, in
  // order of first reference, a column's pages its own (its usage maps list
  // exactly them). The packed pages take the places of the lowest pages that
  // held long values, the rest are dropped, and with them deleted values and
  // the free room of sparse pages. When those pages hold anything else (usage
  // maps, table rows) or packing would need more of them, every long value
  // stays where it is.
  void PlanLongValues() {
    PageFile& file = db_->file();
    std::set<std::uint32_t> pool;
    for (const LongColumnPlan& lc : longColumns_) pool.insert(lc.pages.begin(), lc.pages.end());
    if (pool.empty()) return;
    for (std::uint32_t p : pool) {
      if (mapRowsByPage_.count(p) != 0 || !DataPage(file.Read(p)).isLongValuePage()) return;
    }
    for (std::uint32_t t : overflowTargets_) {
      if (pool.count(RowPointer::FromRaw(t).page) != 0) return;
    }
    const std::string where = "long values";
    std::vector<LongColumnPlan> plans = longColumns_;
    std::set<std::uint32_t> placed;  // a value referenced twice is stored once, with the first column
    std::size_t needed = 0;
    for (LongColumnPlan& lc : plans) {
      std::vector<std::uint32_t> rows;
      for (std::uint32_t raw : lc.rows) {
        if (placed.insert(raw).second) rows.push_back(raw);
      }
      lc.rows = std::move(rows);
      std::vector<std::size_t> sizes;
      for (std::uint32_t raw : lc.rows) {
        PageRef holder;
        sizes.push_back(ReadRowAt(file, RowPointer::FromRaw(raw), holder, where).size());
      }
      RowPacking packing = PackRows(sizes);
      lc.packed = std::move(packing.firsts);
      lc.freeSpace = std::move(packing.freeSpace);
      needed += lc.freeSpace.size();
    }
    if (needed > pool.size()) return;  // never more pages than before
    auto home = pool.begin();
    for (std::size_t c = 0; c < plans.size(); ++c) {
      LongColumnPlan& lc = plans[c];
      for (std::size_t j = 0; j + 1 < lc.packed.size(); ++j, ++home) {
        lc.homes.push_back(*home);
        packedLongHome_[*home] = {c, j};
        for (std::uint32_t i = lc.packed[j]; i < lc.packed[j + 1]; ++i) {
          newLongRow_[lc.rows[i]] = RowPointer{*home, static_cast<std::uint8_t>(i - lc.packed[j])}.raw();
        }
      }
    }
    for (; home != pool.end(); ++home) live_[*home] = false;
    longColumns_ = std::move(plans);
    longValuesPacked_ = true;
  }

  // Where a long-value row goes, as a raw row pointer in the new numbering.
  std::uint32_t NewLongRow(std::uint32_t raw, const char* what) const {
    auto it = newLongRow_.find(raw);
    return NewRowPointer(it == newLongRow_.end() ? raw : it->second, what);
  }

  // Lays out packed long-value page j of a column: its rows from the end of
  // the page backwards, each chain link pointing at its row's new place.
  void BuildLongValuePage(const LongColumnPlan& plan, std::size_t j, std::span<std::uint8_t, kPageSize> bytes) {
    PageFile& file = db_->file();
    const std::string where = "long values of table definition " + std::to_string(plan.table);
    std::vector<Bytes> rows;
    std::vector<PageRef> holders;
    for (std::uint32_t i = plan.packed[j]; i < plan.packed[j + 1]; ++i) {
      holders.emplace_back();
      rows.push_back(ReadRowAt(file, RowPointer::FromRaw(plan.rows[i]), holders.back(), where));
    }
    // The header (type, "LVAL" and the bytes after it) stays as the source page had it.
    const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, rows);
    for (std::size_t n = 0; n < rows.size(); ++n) {
      if (std::binary_search(chainRows_.begin(), chainRows_.end(), plan.rows[plan.packed[j] + n])) {
        PutU32(bytes, starts[n], NewLongRow(U32(rows[n], 0, where), "long value chain"));
      }
    }
  }

  // ---- writing ------------------------------------------------------------

  std::uint32_t NewPage(std::uint32_t old, const char* what) const {
    if (old >= newOf_.size() || newOf_[old] == kNoPage) {
      throw JetError(ErrorKind::Corrupt, std::string(what) + " refers to page " + std::to_string(old) +
                                             ", which nothing else reaches");
    }
    return newOf_[old];
  }
  std::uint32_t NewRowPointer(std::uint32_t raw, const char* what) const {
    RowPointer p = RowPointer::FromRaw(raw);
    if (p.page == 0) return raw;
    p.page = NewPage(p.page, what);
    return p.raw();
  }

  // A long-value column's pages in the new numbering, ascending: those
  // holding its values, or of them those with room for another value.
  std::vector<std::uint32_t> NewLongColumnPages(const LongColumnPlan& lc, bool withRoom) const {
    std::vector<std::uint32_t> out;
    if (longValuesPacked_) {
      for (std::size_t j = 0; j < lc.homes.size(); ++j) {
        if (!withRoom || lc.freeSpace[j] >= kLongValueRoom) out.push_back(NewPage(lc.homes[j], "long value map"));
      }
    } else {
      for (std::uint32_t p : lc.pages) {
        if (withRoom && U16(db_->file().Read(p)->view(), kDataPageFreeSpaceOffset, "long value page") < kLongValueRoom) {
          continue;
        }
        out.push_back(NewPage(p, "long value map"));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The pages of a map in the new numbering, ascending, dropping those not kept.
  std::vector<std::uint32_t> NewMapPages(const MapJob& job) const {
    std::vector<std::uint32_t> out;
    if (job.global) {
      out = holes_;
      return out;
    }
    if (job.longColumn) return NewLongColumnPages(longColumns_[*job.longColumn], job.freeSpace);
    // A repacked table has room for new rows on its last page only.
    for (const auto& [page, plan] : tables_) {
      if (!plan.repack || !(plan.def.freePages == job.location)) continue;
      const std::size_t packed = plan.packedFirstOrdinal.size() - 1;
      if (packed > 0) out.push_back(newOf_[plan.dataPages[packed - 1]]);
      return out;
    }
    for (std::uint32_t p : job.pages) {
      if (p < newOf_.size() && newOf_[p] != kNoPage) out.push_back(newOf_[p]);
    }
    if (auto extra = extraOfMap_.find(job.location.raw()); extra != extraOfMap_.end()) {
      out.insert(out.end(), extra->second.begin(), extra->second.end());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void RewriteMapRow(const MapJob& job, std::span<std::uint8_t> row) {
    std::vector<std::uint32_t> pages = NewMapPages(job);
    // A free-space map only points a writer at room it may use, so where a
    // long-value column's pages with room outgrow its inline window, the
    // highest of them are listed and the rest merely go unused.
    if (job.kind == kUsageMapInline && job.longColumn && job.freeSpace && row.size() > 5 && !pages.empty()) {
      const std::uint64_t capacity = std::uint64_t{row.size() - 5} * 8;
      const std::uint32_t last = pages.back();
      const std::uint64_t lowest = last - last % 8 + 8 > capacity ? last - last % 8 + 8 - capacity : 0;
      pages.erase(pages.begin(), std::lower_bound(pages.begin(), pages.end(), lowest));
    }
    const std::uint32_t markFrom = job.global ? newCount_ : kMarkNothing;
    const std::string where = "usage map at page " + std::to_string(job.location.page) + " row " +
                              std::to_string(job.location.row);
    if (job.kind == kUsageMapInline) {
      if (!WriteInlineUsageMap(row, pages, markFrom)) {
        throw JetError(ErrorKind::NotImplemented,
                       where + ": the compacted pages no longer fit its inline map");
      }
      return;
    }
    for (std::uint32_t p : pages) {
      const std::size_t range = p / kPagesPerMapPage;
      if (range >= job.mapPages.size() || job.mapPages[range] == 0) {
        throw JetError(ErrorKind::NotImplemented,
                       where + ": a compacted page falls in a range the map has no page for");
      }
    }
    for (std::size_t range = 0; range < job.mapPages.size(); ++range) {
      const std::size_t at = 1 + 4 * range;
      if (at + 4 > row.size()) break;
      const std::uint32_t mp = job.mapPages[range];
      PutU32(row, at, mp == 0 ? 0 : NewPage(mp, "usage map"));
    }
  }

  void PatchDataPage(std::uint32_t old, std::span<std::uint8_t, kPageSize> bytes) {
    if (auto home = mapHome_.find(old); home != mapHome_.end()) {
      BuildMapPage(home->second, bytes);
      return;
    }
    PageFile& file = db_->file();
    PageRef source = file.Read(old);
    DataPage page(source);
    std::vector<std::uint8_t> mapRows;
    if (auto it = mapRowsByPage_.find(old); it != mapRowsByPage_.end()) mapRows = it->second;
    for (std::uint8_t r : mapRows) {
      const RowSlot& s = page.slot(r);
      RowPointer at{old, r};
      RewriteMapRow(mapsByLocation_.at(at.raw()), bytes.subspan(s.start, s.end - s.start));
    }

    const std::string where = "data page " + std::to_string(old);
    if (page.isLongValuePage()) {
      if (auto home = packedLongHome_.find(old); home != packedLongHome_.end()) {
        BuildLongValuePage(longColumns_[home->second.first], home->second.second, bytes);
        return;
      }
      auto lo = std::lower_bound(chainRows_.begin(), chainRows_.end(), RowPointer{old, 0}.raw());
      for (; lo != chainRows_.end() && RowPointer::FromRaw(*lo).page == old; ++lo) {
        const RowSlot& s = page.slot(RowPointer::FromRaw(*lo).row);
        RequireRange(page.page().view(), s.start, 4, where);
        std::uint32_t next = U32(page.page().view(), s.start, where);
        PutU32(bytes, s.start, NewRowPointer(next, "long value chain"));
      }
      return;
    }
    auto table = tables_.find(page.owner());
    if (table == tables_.end()) return;
    if (table->second.repack) {
      const auto& pages = table->second.dataPages;
      const auto it = std::lower_bound(pages.begin(), pages.end(), old);
      if (it != pages.end() && *it == old) {
        BuildPackedPage(table->second, static_cast<std::size_t>(it - pages.begin()), bytes);
        return;
      }
    }
    PutU32(bytes, kDataPageOwnerOffset, NewPage(page.owner(), "data page"));
    for (std::size_t r = 0; r < page.rowCount(); ++r) {
      if (std::find(mapRows.begin(), mapRows.end(), r) != mapRows.end()) continue;
      const RowSlot& s = page.slot(r);
      const std::uint32_t here = RowPointer{old, static_cast<std::uint8_t>(r)}.raw();
      const bool target = std::binary_search(overflowTargets_.begin(), overflowTargets_.end(), here);
      if (s.deleted() && !target) continue;
      if (s.overflow()) {
        std::uint32_t to = U32(page.page().view(), s.start, where);
        PutU32(bytes, s.start, NewRowPointer(to, "overflow row"));
        continue;
      }
      PatchRow(table->second, page.row(r), bytes.subspan(s.start, s.end - s.start), where);
    }
  }

  // Rewrites the ids and long value pointers of one row (read from `row`,
  // written to `out`, the same bytes in the new page).
  void PatchRow(const TablePlan& plan, Bytes row, std::span<std::uint8_t> out, const std::string& where) {
    const TableDef& def = plan.def;
    bool any = !plan.idColumns.empty();
    for (const Column& c : def.columns) any = any || c.isLongValue();
    if (!any) return;
    std::vector<RawField> fields = SplitRow(def, row, where);
    for (std::size_t c : plan.idColumns) {
      const RawField& f = fields[c];
      if (!f.present || f.data.size() != 4) continue;
      PutU32(out, static_cast<std::size_t>(f.data.data() - row.data()), NewId(U32(f.data, 0, where)));
    }
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      const RawField& f = fields[c];
      if (!def.columns[c].isLongValue() || !f.present || f.data.size() < kLongValueHeaderSize) continue;
      if (U32(f.data, 0, where) & kLongValueInlineFlag) continue;
      PutU32(out, static_cast<std::size_t>(f.data.data() - row.data()) + 4,
             NewLongRow(U32(f.data, 4, where), "long value"));
    }
  }

  // Lays out packed page j of a repacked table: its rows from the end of the
  // page backwards, the offset table after the header, the free space noted.
  void BuildPackedPage(TablePlan& plan, std::size_t j, std::span<std::uint8_t, kPageSize> bytes) {
    PageFile& file = db_->file();
    const std::string where = "table definition on page " + std::to_string(plan.def.page);
    const std::uint32_t first = plan.packedFirstOrdinal[j], last = plan.packedFirstOrdinal[j + 1];
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes[0] = kPageData;
    bytes[1] = 0x01;
    PutU32(bytes, kDataPageOwnerOffset, NewPage(plan.def.page, "data page"));
    std::vector<Bytes> rows;
    std::vector<PageRef> holders;  // keep the rows' pages while they are laid
    std::vector<DataPage> kept;
    for (std::uint32_t n = 0; n < last - first; ++n) {
      // Advance the cursor to the next live row.
      for (;;) {
        if (plan.cursorPage >= plan.dataPages.size()) {
          throw JetError(ErrorKind::Corrupt, where + ": fewer rows than counted");
        }
        const auto& live = plan.liveSlots[plan.cursorPage];
        if (plan.cursorSlot < 256 && (live[plan.cursorSlot / 64] >> (plan.cursorSlot % 64) & 1)) break;
        if (++plan.cursorSlot >= 256) {
          ++plan.cursorPage;
          plan.cursorSlot = 0;
        }
      }
      if (!plan.cursorData || plan.cursorData->number() != plan.dataPages[plan.cursorPage]) {
        // The page left behind holds rows already taken for this page.
        if (plan.cursorData) kept.push_back(*plan.cursorData);
        plan.cursorData.emplace(file.Read(plan.dataPages[plan.cursorPage]));
      }
      const DataPage& page = *plan.cursorData;
      const RowSlot& s = page.slot(plan.cursorSlot);
      PageRef target;
      Bytes row = s.overflow() ? OverflowData(RowPointer::FromRaw(U32(page.row(plan.cursorSlot), 0, where)), target)
                               : page.row(plan.cursorSlot);
      if (target) holders.push_back(target);
      rows.push_back(row);
      if (++plan.cursorSlot >= 256) {
        ++plan.cursorPage;
        plan.cursorSlot = 0;
      }
    }
    const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, rows);
    for (std::size_t n = 0; n < rows.size(); ++n) PatchRow(plan, rows[n], bytes.subspan(starts[n], rows[n].size()), where);
  }

  // The definition of a table in the new numbering, from its model, laid on
  // its new pages; kept until each page's slot is written.
  void BuildTableDef(const TablePlan& plan) {
    const char* what = "table definition";
    TableDef def = plan.def;
    def.usedPages = RowPointer::FromRaw(NewMapPointer(def.usedPages.raw(), what));
    def.freePages = RowPointer::FromRaw(NewMapPointer(def.freePages.raw(), what));
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
      RealIndex& ri = def.realIndexes[i];
      ri.usedPagesRaw = NewMapPointer(ri.usedPagesRaw, what);
      const std::uint32_t root = plan.rootHome[i] != 0 ? plan.rootHome[i] : ri.firstPage;
      ri.firstPage = plan.rootSlot[i] != 0 ? plan.rootSlot[i] : root == 0 ? 0 : NewPage(root, what);
    }
    for (LogicalIndex& li : def.logicalIndexes) li.relatedTablePage = NewId(li.relatedTablePage);
    for (ColumnUsageMap& m : def.columnMaps) {
      m.ownedPages = RowPointer::FromRaw(NewMapPointer(m.ownedPages.raw(), what));
      m.freePages = RowPointer::FromRaw(NewMapPointer(m.freePages.raw(), what));
    }
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p : def.pages) pages.push_back(NewPage(p, what));
    auto laid = LayTableDefPages(SerializeTableDef(def), pages);
    for (std::size_t i = 0; i < laid.size(); ++i) built_[def.pages[i]] = laid[i];
  }

  void WriteTableDefPage(std::uint32_t old, std::span<std::uint8_t, kPageSize> bytes) {
    if (built_.count(old) == 0) {
      for (const auto& [first, plan] : tables_) {
        if (std::find(plan.def.pages.begin(), plan.def.pages.end(), old) != plan.def.pages.end()) BuildTableDef(plan);
      }
    }
    // A definition page no table reaches through its chain is copied as it is.
    const auto it = built_.find(old);
    if (it == built_.end()) return;
    std::copy(it->second.begin(), it->second.end(), bytes.begin());
    built_.erase(it);
  }

  // A long in an index key: a flag byte, then the value big-endian with its
  // sign bit flipped, every byte inverted when the column sorts descending.
  void RenumberKey(std::vector<std::uint8_t>& key, const IdKey& k, std::uint32_t page) const {
    if (k.offset + 5 > key.size()) {
      throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(page) + ": key too short");
    }
    const std::uint8_t invert = k.ascending ? 0x00 : 0xFF;
    if ((key[k.offset] ^ invert) != 0x7F) return;  // a null: nothing to renumber
    std::uint32_t stored = 0;
    for (int i = 1; i <= 4; ++i) stored = (stored << 8) | static_cast<std::uint8_t>(key[k.offset + i] ^ invert);
    const std::uint32_t value = NewId(stored ^ 0x80000000u) ^ 0x80000000u;
    for (int i = 1; i <= 4; ++i) {
      key[k.offset + i] = static_cast<std::uint8_t>((value >> (8 * (4 - i))) ^ invert);
    }
  }

  // An entry with its ids renumbered and its row pointer remapped.
  void RemapEntry(IndexEntry& e, const TablePlan* table, const std::vector<IdKey>* idKeys, std::uint32_t old) const {
    if (idKeys) {
      for (const IdKey& k : *idKeys) RenumberKey(e.key, k, old);
    }
    if (table && table->repack) {
      const RowPointer moved = RowPointer::FromRaw(NewRowOf(*table, e.dataPage, e.dataRow));
      e.dataPage = moved.page;
      e.dataRow = moved.row;
    } else {
      e.dataPage = NewPage(e.dataPage, "index entry");
    }
  }

  // The entries of one source index page as they read in the new numbering.
  void RemapPageEntries(IndexPage& page, std::uint32_t old) const {
    const std::vector<IdKey>* idKeys = nullptr;
    const TablePlan* table = nullptr;
    if (auto owner = indexOfPage_.find(old); owner != indexOfPage_.end()) {
      table = &tables_.at(owner->second.first);
      if (owner->second.second < table->idKeys.size()) idKeys = &table->idKeys[owner->second.second];
    }
    for (IndexEntry& e : page.entries) {
      RemapEntry(e, table, idKeys, old);
      if (!page.leaf) e.childPage = NewPage(e.childPage, "index entry");
    }
  }

  // Every entry of an index in order, as it reads in the new numbering.
  std::vector<IndexEntry> RemappedEntries(const IndexPlan& index) const {
    PageFile& file = db_->file();
    const TablePlan& table = tables_.at(index.table);
    const std::vector<IdKey>* idKeys = index.index < table.idKeys.size() ? &table.idKeys[index.index] : nullptr;
    std::vector<IndexEntry> entries;
    IndexTree(
        [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
          PageRef p = file.Read(page);
          out.assign(p->bytes.begin(), p->bytes.end());
        },
        index.sourceRoot, file.pageCount())
        .ForEachEntry([&](const IndexEntry& e) {
          entries.push_back(e);
          RemapEntry(entries.back(), &table, idKeys, index.sourceRoot);
        });
    return entries;
  }

  // Builds every page of a densely rebuilt index, kept until its slot is
  // written; rebuilt page i takes homes[i], past them the extra slots.
  void BuildIndex(const IndexPlan& index) {
    std::vector<IndexEntry> entries = RemappedEntries(index);
    auto slotOf = [&](std::size_t i) {
      return i < index.homes.size() ? newOf_[index.homes[i]] : index.extraSlots[i - index.homes.size()];
    };
    std::size_t firstHome = 0;
    for (std::size_t level = 0; level < index.levels.size(); ++level) {
      const std::vector<std::uint32_t>& counts = index.levels[level];
      const bool leaf = level == 0;
      std::vector<IndexEntry> above;  // per page: its greatest entry, pointing at it
      std::size_t next = 0;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        IndexPageHeader header;
        header.leaf = leaf;
        header.tableDefPage = NewPage(index.table, "index page");
        header.unknown8 = leaf ? index.leaf8 : index.node8;
        header.unknown26 = leaf ? index.leaf26 : index.node26;
        const std::uint32_t self = slotOf(firstHome + i);
        header.prevPage = i == 0 ? 0 : slotOf(firstHome + i - 1);
        header.nextPage = i + 1 == counts.size() ? 0 : slotOf(firstHome + i + 1);
        std::span<const IndexEntry> mine(entries.data() + next, counts[i]);
        next += counts[i];
        // The last page of a level above the leaves holds its last child as its tail, not as an entry.
        if (!leaf && i + 1 == counts.size()) {
          header.tailPage = mine.back().childPage;
          mine = mine.first(mine.size() - 1);
        }
        auto& bytes = builtIndexPages_[self];
        if (!BuildIndexPage(header, mine, bytes)) {
          throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(self) +
                                                 ": rebuilt entries do not fit");
        }
        IndexEntry up = entries[next - 1];
        up.childPage = self;
        above.push_back(std::move(up));
      }
      firstHome += counts.size();
      entries = std::move(above);
    }
  }

  void WriteRebuiltIndexPage(std::size_t index, std::uint32_t slot, std::span<std::uint8_t, kPageSize> bytes) {
    if (builtIndexPages_.count(slot) == 0) BuildIndex(indexes_[index]);
    const auto it = builtIndexPages_.find(slot);
    std::copy(it->second.begin(), it->second.end(), bytes.begin());
    builtIndexPages_.erase(it);
  }

  void RebuildIndexPage(std::uint32_t old, std::span<std::uint8_t, kPageSize> bytes) {
    if (auto home = rebuiltHome_.find(old); home != rebuiltHome_.end()) {
      WriteRebuiltIndexPage(home->second, newOf_[old], bytes);
      return;
    }
    IndexPage page = ParseIndexPage(bytes, old);
    IndexPageHeader header;
    header.leaf = page.leaf;
    header.tableDefPage = NewPage(page.tableDefPage, "index page");
    header.unknown8 = U32(Bytes(bytes.data(), bytes.size()), 8, "index page");
    header.unknown26 = bytes[26];
    auto move = [&](std::uint32_t p) { return p == 0 ? 0 : NewPage(p, "index page"); };
    header.prevPage = move(page.prevPage);
    header.nextPage = move(page.nextPage);
    header.tailPage = move(page.tailPage);
    RemapPageEntries(page, old);
    if (!BuildIndexPage(header, page.entries, bytes)) {
      throw JetError(ErrorKind::NotImplemented, "index page on page " + std::to_string(old) +
                                                    ": its entries no longer fit one page");
    }
  }

  void Write() {
    PageFile& file = db_->file();
    std::array<std::uint8_t, kPageSize> bytes{};
    std::vector<std::uint8_t> batch;
    constexpr std::size_t kBatchPages = 64;
    batch.reserve(kBatchPages * kPageSize);
    std::uint32_t batchStart = 0;
    for (std::uint32_t slot = 0; slot < newCount_; ++slot) {
      const std::uint32_t old = oldOf_[slot];
      if (auto extra = extraIndexPage_.find(slot); extra != extraIndexPage_.end()) {
        WriteRebuiltIndexPage(extra->second, slot, bytes);
        file.TogglePageEncoding(slot, bytes);
      } else if (old == kNoPage) {
        bytes.fill(0);
      } else {
        PageRef source = file.Read(old);
        bytes = source->bytes;
        if (slot == 0) {
          WriteHeaderPassword(bytes, file.header().creationDate(), options_.destinationPassword);
          ToggleHeaderMask(bytes);
        } else {
          switch (bytes[0]) {
            case kPageData: PatchDataPage(old, bytes); break;
            case kPageTableDef: WriteTableDefPage(old, bytes); break;
            case kPageIndexNode:
            case kPageIndexLeaf: RebuildIndexPage(old, bytes); break;
            case kPageUsageMap: {
              auto owner = mapPageOwner_.find(old);
              if (owner == mapPageOwner_.end()) break;
              const MapJob& job = mapsByLocation_.at(owner->second.first);
              WriteUsageMapPage(bytes, owner->second.second, NewMapPages(job),
                                job.global ? newCount_ : kMarkNothing);
              break;
            }
            default: break;
          }
          file.TogglePageEncoding(slot, bytes);
        }
      }
      batch.insert(batch.end(), bytes.begin(), bytes.end());
      if (batch.size() >= kBatchPages * kPageSize || slot + 1 == newCount_) {
        out_->WriteAt(std::uint64_t{batchStart} * kPageSize, batch);
        batchStart = slot + 1;
        batch.clear();
      }
    }
    out_->Sync();
    out_.reset();
    File::RenameNoReplace(temporaryPath_, options_.destinationPath);
    created_ = false;
  }

 public:
  ~Compaction() {
    if (created_) {
      out_.reset();
      try {
        File::Remove(temporaryPath_);
      } catch (...) {
      }
    }
  }

 private:
  const CompactOptions& options_;
  SalvagedCopy salvaged_;  // outlives db_, which may read it
  std::unique_ptr<Database> db_;
  std::unique_ptr<File> out_;
  std::string temporaryPath_;
  bool created_ = false;  // temporaryPath_ is ours to remove

  std::vector<bool> live_, fixed_;
  std::vector<std::uint32_t> newOf_, oldOf_, holes_;
  std::uint32_t newCount_ = 0;
  std::map<std::uint32_t, TablePlan> tables_;
  std::map<std::uint32_t, MapJob> mapsByLocation_;                 // by raw row pointer
  std::map<std::uint32_t, std::vector<std::uint8_t>> mapRowsByPage_;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> mapPageOwner_;  // map page -> (map, range)
  std::vector<std::uint32_t> overflowTargets_;  // raw row pointers of rows an overflow slot points at
  std::vector<std::uint32_t> chainRows_;        // raw row pointers of long value rows with a next pointer
  std::map<std::uint32_t, std::uint32_t> idMap_;   // table id (old definition page) -> new
  std::set<std::uint32_t> newTableIds_;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> indexOfPage_;  // -> (table, real index)
  std::set<std::uint32_t> longValuePages_;  // pages holding long value rows
  std::vector<LongColumnPlan> longColumns_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> mapHome_;  // page -> the map rows laid on it
  std::map<std::uint32_t, std::uint32_t> movedMapRow_;           // map row -> its new place, source numbering
  bool longValuesPacked_ = false;
  std::map<std::uint32_t, std::uint32_t> newLongRow_;     // long-value row -> its packed place, source numbering
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> packedLongHome_;  // page -> (long column, packed page)
  std::vector<IndexPlan> indexes_;
  std::map<std::uint32_t, std::size_t> rebuiltHome_;  // source page -> its rebuilt index in indexes_
  std::map<std::uint32_t, std::size_t> extraIndexPage_;  // added page (new numbering) -> its index in indexes_
  std::map<std::uint32_t, std::vector<std::uint32_t>> extraOfMap_;  // index page map (raw row pointer) -> added pages
  std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>> builtIndexPages_;  // rebuilt index pages not yet written, by new page
  std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>> built_;  // rebuilt pages not yet written, by source page
};

}  // namespace

CompactStats Compact(const CompactOptions& options) {
  Compaction compaction(options);
  return compaction.Run();
}

}  // namespace jet
