#include "jet/jet_engine.h"
#include "jet/jet_error.h"

namespace jet {

// Placeholder until the checker lands.
DatabaseReport VerifyDatabase(const std::string&, const std::string&) {
  throw JetError(ErrorKind::NotImplemented, "verification is not available yet");
}

}  // namespace jet
