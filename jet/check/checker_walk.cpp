// The parallel walk: a table's data pages on several threads, carried out
// in page order so that the report is the one a single thread gives.
#include "jet/check/checker_work.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "jet/base/page_observer.h"

namespace jet::check_work {

// Threads that walk the data pages of a table of `pages` pages.
// Threads for `units` of work (pages, index entries): one a core, but
// none that would get fewer than `minPerThread` units, which are done
// before a thread would have started; never more than the units.
unsigned Checker::Threads(std::size_t units, std::size_t minPerThread) const {
  if (walk_ != nullptr) return 1;
  if (options_.threads != 0) return static_cast<unsigned>(std::clamp<std::size_t>(units, 1, options_.threads));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::size_t>(units / minPerThread, 1, cores));
}

// True when a walk used a row that a walk of an earlier range also used:
// one thread would have reported the second use, these could not.
template <typename Workers>
bool Checker::WalksShareRows(const Workers& workers) {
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
void Checker::CarryOut(Worker& worker, TableContext& table, RowSet& live) {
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

// Checks every data page of a table. With several threads the pages go in
// rounds of a bounded size, each round split into one range a thread;
// each thread's walk is then carried out here in page order, so findings,
// page owners and used rows come out as from one thread. Where ranges of
// one round turn out to use the same row (a damaged file), the round is
// walked again on this thread alone, so that the first user keeps it.
void Checker::WalkDataPages(TableContext& table, RowSet& live) {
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

}  // namespace jet::check_work
