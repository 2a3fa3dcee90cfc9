// The compaction driver: open and check the source, plan, write the copy
// page by page under a passing name, rename it into place. What each page
// becomes is decided by the plan (compact_plan.h) and carried out by the
// writer of its structure (compact_write.h).
#include "jet/compact/compactor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "jet/check/checker.h"
#include "jet/compact/compact_output.h"
#include "jet/compact/compact_plan.h"
#include "jet/compact/compact_write.h"
#include "jet/table/database.h"
#include "jet/base/jet_error.h"
#include "jet/os/file.h"
#include "jet/file/header.h"
#include "jet/repair/salvage.h"
#include "jet/file/work_files.h"

namespace jet {
namespace {

// Thrown into the copy's thread to stop it early.
struct Stopped {};

// The copy made on a thread of its own, over a view of its own of the
// source, while the caller checks the source: planning and writing read the
// file again, and those reads overlap the checker's. What it made is only
// kept once the check finds the source sound; otherwise it is stopped and
// thrown away, and the copy is made again from the salvaged source.
class CopyAhead {
 public:
  // make(file, stop) plans and writes the copy from `file`, and gives up
  // by throwing Stopped once `stop` is set.
  template <typename Make>
  CopyAhead(const Database& db, Make make)
      : view_(db.Share()), thread_([this, make] {
          try {
            plan_.emplace(make(*view_, stop_));
          } catch (const Stopped&) {
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;
  ~CopyAhead() { Stop(); }

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The plan of the copy once it is written, or what making it threw.
  CompactPlan Take() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*plan_);
  }

 private:
  std::unique_ptr<Database> view_;
  std::atomic<bool> stop_{false};
  std::optional<CompactPlan> plan_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the members it fills exist
};

class Compaction {
 public:
  explicit Compaction(const CompactOptions& options) : options_(options) {}
  Compaction(const Compaction&) = delete;
  Compaction& operator=(const Compaction&) = delete;

  ~Compaction() {
    if (created_) {
      out_.reset();
      try {
        File::Remove(temporaryPath_);
      } catch (...) {
      }
    }
  }

  CompactStats Run() {
    // Refused before anything is opened: a FIFO by that name would block an open.
    if (File::Exists(options_.destinationPath)) {
      throw JetError(ErrorKind::DestinationExists, options_.destinationPath + " already exists");
    }
    db_ = Database::Open(options_.sourcePath, options_.sourcePassword);
    PageFile& file = db_->file();
    const std::uint32_t permissions = file.file().Permissions();
    CreateOutput(permissions);
    const std::uint32_t sourcePages = file.pageCount();
    std::optional<CopyAhead> ahead;
    if (options_.threaded) {
      ahead.emplace(*db_, [this](Database& view, const std::atomic<bool>& stop) { return MakeCopy(view, &stop); });
    }
    // The copy's thread takes a core of its own: the checker the rest.
    CheckOptions checkOptions;
    if (ahead) checkOptions.threads = std::max(2u, std::thread::hardware_concurrency()) - 1;
    CheckReport report = CheckDatabase(file, checkOptions);
    RepairReport repair;
    if (ahead && !report.clean()) {
      // What was made from a source about to be replaced goes, file and all.
      ahead.reset();
      RemoveOutput();
      CreateOutput(permissions);
    }
    if (!report.clean() && options_.repair) {
      // From here on the salvaged copy stands in for the source.
      repair = salvaged_.Salvage(db_, options_.sourcePassword, report, SalvagePath(temporaryPath_));
    } else if (!report.clean()) {
      std::string message = "the source database is damaged: " + report.findings.front().Text();
      if (report.findings.size() > 1) {
        message += " (and " + std::to_string(report.findings.size() - 1) + " more findings)";
      }
      throw JetError(ErrorKind::Corrupt, message);
    }
    // A copy made ahead is of a sound source: a damaged one dropped it above.
    const std::uint32_t copyPages = (ahead ? ahead->Take() : MakeCopy(*db_, nullptr)).pages.count;
    out_.reset();
    File::RenameNoReplace(temporaryPath_, options_.destinationPath);
    created_ = false;
    return {sourcePages, copyPages, std::move(repair)};
  }

 private:
  // The copy is written under a passing name beside the destination and
  // takes the destination's name only when whole, so a killed run never
  // leaves a partial file there; it is never readable by more users than
  // the source is.
  void CreateOutput(std::uint32_t permissions) {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char tag[kWorkFileTagLength + 1];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
      temporaryPath_ = PartialCopyPath(options_.destinationPath, tag);
      try {
        out_ = File::CreateNew(temporaryPath_, permissions);
        break;
      } catch (const JetError& e) {
        if (e.kind() != ErrorKind::DestinationExists || attempt == 99) throw;
      }
    }
    created_ = true;
  }

  void RemoveOutput() {
    out_.reset();
    File::Remove(temporaryPath_);
    created_ = false;
  }

  // Plans the copy of `db` and writes it; gives up (throwing Stopped) once
  // `stop` is set.
  CompactPlan MakeCopy(Database& db, const std::atomic<bool>* stop) {
    CompactPlan plan = PlanCompaction(db);
    if (stop != nullptr && stop->load()) throw Stopped{};
    Write(db.file(), plan, stop);
    return plan;
  }

  // Writes the copy in order of its pages, in large blocks, and syncs it;
  // stops (throwing Stopped) once `stop` is set.
  void Write(PageFile& file, const CompactPlan& plan, const std::atomic<bool>* stop) {
    Writers writers(file, plan);
    // A repacked table's pages are laid anew from its live rows, whatever
    // they held: their source bytes are not read here.
    // (Per source page, the repacked table laid there, as 1 + its place in
    // `repacked`; 0 for none: 4 bytes a page of a file of any size.)
    std::vector<const TablePlan*> repacked;
    std::vector<std::uint32_t> repackedHome(file.pageCount(), 0);
    for (const auto& [page, table] : plan.tables) {
      if (!table.repack) continue;
      repacked.push_back(&table);
      for (std::size_t j = 0; j + 1 < table.packedFirstOrdinal.size(); ++j) {
        repackedHome[table.dataPages[j]] = static_cast<std::uint32_t>(repacked.size());
      }
    }
    CompactOutput output(*out_, options_.threaded);
    for (std::uint32_t slot = 0; slot < plan.pages.count; ++slot) {
      if (stop != nullptr && slot % 256 == 0 && stop->load(std::memory_order_relaxed)) throw Stopped{};
      const PageSpan bytes = output.Next();
      const std::uint32_t old = plan.pages.oldOf[slot];
      if (plan.extraIndexPage.count(slot) != 0) {
        writers.indexes.WriteAdded(slot, bytes);
        file.TogglePageEncoding(slot, bytes);
      } else if (old == kNoPage) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
      } else if (const std::uint32_t home = repackedHome[old]; home != 0) {
        writers.dataPages.WritePacked(*repacked[home - 1], old, bytes);
        file.TogglePageEncoding(slot, bytes);
      } else {
        const PageRef source = file.Read(old);
        std::copy(source->bytes.begin(), source->bytes.end(), bytes.begin());
        if (slot == 0) {
          WriteHeaderPassword(bytes, file.header().creationDate(), options_.destinationPassword);
          ToggleHeaderMask(bytes);
        } else {
          WritePage(file, plan, writers, source, bytes);
          file.TogglePageEncoding(slot, bytes);
        }
      }
    }
    output.Finish();
  }

  struct Writers {
    Writers(PageFile& file, const CompactPlan& plan) : tableDefs(plan), dataPages(file, plan), indexes(file, plan) {}
    TableDefWriter tableDefs;
    DataPageWriter dataPages;
    IndexWriter indexes;
  };

  // One source page (decoded, in `bytes`) as it reads in the copy, by its
  // type; a page of a type no structure rewrites is copied as it is.
  void WritePage(PageFile& file, const CompactPlan& plan, Writers& writers, const PageRef& source,
                 PageSpan bytes) {
    const std::uint32_t old = source->number;
    switch (bytes[0]) {
      case kPageData: {
        if (auto home = plan.mapHome.find(old); home != plan.mapHome.end()) {
          WriteMapRowsPage(file, plan, home->second, bytes);
          return;
        }
        const DataPage page(source);
        // Usage-map rows may share a page kept in place with table rows or long values.
        RewriteMapRows(plan, page, bytes);
        if (page.isLongValuePage()) {
          WriteLongValuePage(file, plan, page, bytes);
        } else if (auto table = plan.tables.find(page.owner()); table != plan.tables.end()) {
          writers.dataPages.Write(table->second, page, bytes);
        } else if (old != kGlobalUsageMap.page) {
          // A page of usage-map rows alone names no owner, as Access writes it.
          PutU32(bytes, kDataPageOwnerOffset, 0);
        }
        return;
      }
      case kPageTableDef: writers.tableDefs.Write(old, bytes); return;
      case kPageIndexNode:
      case kPageIndexLeaf: writers.indexes.Write(old, bytes); return;
      case kPageUsageMap: WriteMapPage(plan, old, bytes); return;
      default: return;
    }
  }

  const CompactOptions& options_;
  SalvagedCopy salvaged_;  // outlives db_, which may read it
  std::unique_ptr<Database> db_;
  std::unique_ptr<File> out_;
  std::string temporaryPath_;
  bool created_ = false;  // temporaryPath_ is ours to remove
};

}  // namespace

CompactStats Compact(const CompactOptions& options) {
  Compaction compaction(options);
  return compaction.Run();
}

}  // namespace jet
