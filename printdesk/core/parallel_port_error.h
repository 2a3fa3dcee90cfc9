#pragma once
// The one error a parallel job's port raises, whatever stands behind the name
// (a port device, a file or a network printer). Its text is the system's
// reason, for the status line's tooltip.

#include <stdexcept>

namespace printdesk {

class ParallelPortError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

}  // namespace printdesk
