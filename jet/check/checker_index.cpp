// Index trees against the table's live rows: every entry on a live row,
// every live row once, keys held to their rows' values on every core.
#include "jet/check/checker_work.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jet/base/jet_error.h"
#include "jet/index/index_tree.h"

namespace jet::check_work {

// Holds each entry of the batch to the key its row's values give, on
// every core for a large batch, and calls mismatch(i, expected, attested)
// for each entry whose key differs, in the batch's order. A weight the
// row's values leave to the sort order (see index_key_learned.h) is held
// to the weight the same character has elsewhere in the file. A row that
// cannot be read is reported where it is checked, not here.
template <typename Mismatch>
void Checker::CheckKeys(const TableDef& def, const std::vector<KeyColumn>& columns, const KeyBatch& batch,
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

// One index B-tree against the table's live rows: every entry on a live
// row, every live row exactly once (rows whose indexed columns are all
// null may be left out of an index that ignores nulls).
void Checker::CheckIndex(const TableDef& def, const std::string& label, std::size_t number,
                         const RowSet& live) {
  const RealIndex& index = def.realIndexes[number];
  const std::string ilabel = IndexText(def, number) + " of " + label;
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

}  // namespace jet::check_work
