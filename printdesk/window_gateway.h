#pragma once
// The one way a worker thread reaches the window: each call runs on the UI
// thread while the worker waits, so the values it reads are current and no
// widget is ever touched from another thread. Once the window closes the
// gateway, pending and later calls end with WindowClosed instead.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace printdesk {

// Not a std::exception, so that a worker's error handling for its port never
// swallows it: it ends the worker.
struct WindowClosed {};

class WindowGateway;

// Lives on the UI thread, as a child of the window, and runs what workers
// have queued there.
class GatewayPump : public QObject {
  Q_OBJECT
 public:
  GatewayPump(std::weak_ptr<WindowGateway> gateway, QObject* window);

 public slots:
  void runPending();

 private:
  std::weak_ptr<WindowGateway> gateway_;
};

class WindowGateway : public std::enable_shared_from_this<WindowGateway> {
 public:
  // Called on the UI thread; `window` owns the pump that runs the calls.
  static std::shared_ptr<WindowGateway> create(QObject* window);

  // Runs `action` on the UI thread and returns when it has run. Raises
  // WindowClosed when the gateway is closed before it could run.
  void run(std::function<void()> action);

  template <class Read>
  auto read(Read&& readValue) -> decltype(readValue()) {
    std::optional<decltype(readValue())> value;
    run([&] { value.emplace(readValue()); });
    return std::move(*value);
  }

  // UI thread. Nothing runs after this; waiting workers are released.
  void close();

 private:
  friend class GatewayPump;
  WindowGateway() = default;
  void runPending();

  struct Call {
    std::function<void()> action;
    bool done = false;
  };

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Call>> pending_;
  GatewayPump* pump_ = nullptr;  // null once closed
};

}  // namespace printdesk
