// Salvage: turns a damaged database into a working copy that passes the
// checker, keeping every row, value and index that can be trusted and listing
// what could not be kept (see RepairReport). The compactor then compacts the
// copy as it would a sound source.
#pragma once

#include <memory>
#include <string>

#include "jet/check/checker.h"
#include "jet/table/database.h"
#include "jet/os/file.h"
#include "jet/file/page_file.h"
#include "jet/repair/repair_report.h"

namespace jet {

// Writes the salvaged copy of `source` into `work`, an empty file opened for
// writing, page for page: pages are mended in place and index pages that do
// not fit the old ones are added at the end; nothing else is moved, so the
// copy keeps every table's id. The tables are those that MSysObjects' kept
// rows list. What changed is returned; `findings` of the report is left to
// the caller. Throws JetError: Corrupt when MSysObjects' own definition cannot
// be read or a usage map row cannot be rewritten; NotImplemented where an
// index must be rebuilt but its keys cannot be encoded (text in a sort
// order other than General) or a map cannot hold the pages it must list.
RepairReport SalvageDatabase(PageFile& source, File& work);

// The working copy a compaction reads in place of a damaged source; the
// file is removed when this goes, whatever happened.
class SalvagedCopy {
 public:
  SalvagedCopy() = default;
  SalvagedCopy(const SalvagedCopy&) = delete;
  SalvagedCopy& operator=(const SalvagedCopy&) = delete;
  ~SalvagedCopy();

  // Salvages `source`, which the checker found damaged (`damage`), into a
  // new file at workPath (which must not exist; created with at most the
  // source's permission bits), replaces `source` by that copy, opened
  // read-only with `password`, and checks it again. Returns the report with
  // the source's findings. Throws JetError as SalvageDatabase, and Corrupt
  // when the copy still has a finding: the damage could not be salvaged.
  RepairReport Salvage(std::unique_ptr<Database>& source, const std::string& password, const CheckReport& damage,
                       const std::string& workPath);

 private:
  std::string path_;  // empty until the file exists
};

}  // namespace jet
