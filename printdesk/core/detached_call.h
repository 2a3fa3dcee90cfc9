#pragma once
// A blocking call that nothing can interrupt (a host name lookup), made on a
// thread of its own so that its caller can give up at a deadline or a stop;
// the thread then finishes alone and its result is dropped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace printdesk {

// The call's result, or nothing when `deadline` came or `stop` was requested
// first (or no thread could be started). `call` owns whatever it uses: it
// may outlive the caller.
template <class Result>
std::optional<Result> CallDetached(std::function<Result()> call, std::chrono::steady_clock::time_point deadline,
                                   std::stop_token stop) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any done;
    std::optional<Result> result;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, call = std::move(call)] {
      Result result = call();
      std::lock_guard lock(shared->mutex);
      shared->result.emplace(std::move(result));
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(shared->mutex);
  shared->done.wait_until(lock, stop, deadline, [&] { return shared->result.has_value(); });
  return std::move(shared->result);
}

}  // namespace printdesk
