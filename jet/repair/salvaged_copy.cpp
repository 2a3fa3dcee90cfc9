// The salvaged copy a compaction reads in place of a damaged source: made,
// checked again, and removed when it is no longer read.
#include "jet/repair/salvage.h"

namespace jet {

SalvagedCopy::~SalvagedCopy() {
  if (path_.empty()) return;
  try {
    File::Remove(path_);
  } catch (...) {
  }
}

RepairReport SalvagedCopy::Salvage(std::unique_ptr<Database>& source, const std::string& password,
                                   const CheckReport& damage, const std::string& workPath) {
  RepairReport report;
  {
    std::unique_ptr<File> work = File::CreateNew(workPath, source->file().file().Permissions());
    path_ = workPath;
    report = SalvageDatabase(source->file(), *work);
  }
  for (const Finding& f : damage.findings) report.findings.push_back(f.Text());
  source.reset();
  source = Database::Open(workPath, password);
  const CheckReport left = CheckDatabase(source->file());
  if (!left.clean()) {
    throw JetError(ErrorKind::Corrupt, "the damage could not be salvaged: " + left.findings.front().Text());
  }
  return report;
}

}  // namespace jet
