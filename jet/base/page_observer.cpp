#include "jet/base/page_observer.h"

#include <atomic>

namespace jet {
namespace {

// Nothing is installed in the programs that do not ask (datatidy): one
// relaxed load per page.
std::atomic<PageObserver*> installed{nullptr};

}  // namespace

ScopedPageObserver::ScopedPageObserver(PageObserver& observer) : previous_(installed.exchange(&observer)) {}

ScopedPageObserver::~ScopedPageObserver() { installed.store(previous_); }

void NotifyPageRead(std::uint32_t page, std::uint32_t pageCount) {
  if (PageObserver* observer = installed.load(std::memory_order_relaxed)) observer->PageRead(page, pageCount);
}

void NotifyBytesWritten(std::size_t bytes) {
  if (PageObserver* observer = installed.load(std::memory_order_relaxed)) observer->BytesWritten(bytes);
}

}  // namespace jet
