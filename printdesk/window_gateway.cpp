#include "printdesk/window_gateway.h"

#include <QMetaObject>

namespace printdesk {

GatewayPump::GatewayPump(std::weak_ptr<WindowGateway> gateway, QObject* window)
    : QObject(window), gateway_(std::move(gateway)) {}

void GatewayPump::runPending() {
  if (const auto gateway = gateway_.lock()) gateway->runPending();
}

std::shared_ptr<WindowGateway> WindowGateway::create(QObject* window) {
  std::shared_ptr<WindowGateway> gateway(new WindowGateway);
  gateway->pump_ = new GatewayPump(gateway, window);
  return gateway;
}

void WindowGateway::run(std::function<void()> action) {
  auto call = std::make_shared<Call>();
  call->action = std::move(action);
  std::unique_lock lock(mutex_);
  if (!pump_) throw WindowClosed{};
  pending_.push_back(call);
  // Posted by name while we hold the lock: the pump cannot be closed and
  // destroyed meanwhile, and nothing of ours travels through Qt's queue.
  QMetaObject::invokeMethod(pump_, "runPending", Qt::QueuedConnection);
  finished_.wait(lock, [&] { return call->done || !pump_; });
  if (!call->done) throw WindowClosed{};
}

void WindowGateway::runPending() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex_);
      if (!pump_ || pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
    }
    // The actions read and write widgets; should one ever throw, its worker
    // must still be released.
    try {
      call->action();
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    call->done = true;
    finished_.notify_all();
  }
}

void WindowGateway::close() {
  std::lock_guard lock(mutex_);
  pump_ = nullptr;
  pending_.clear();
  finished_.notify_all();
}

}  // namespace printdesk
