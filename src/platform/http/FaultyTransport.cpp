#include "platform/http/FaultyTransport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace pobo {

namespace {
HttpResponse failed(const char* text) {
  HttpResponse r;
  r.error = text;
  return r;
}
void inlineRun(std::function<void()> fn) {
  fn();
}
}  // namespace

FaultyTransport::FaultyTransport(std::shared_ptr<HttpClient> inner, Rule rule, int slowMs)
    : inner_(std::move(inner)),
      rule_(std::move(rule)),
      slowMs_(slowMs),
      timer_(std::make_shared<TimerThread>(TimerThread::AtStop::RunNow)) {}

FaultyTransport::~FaultyTransport() = default;

void FaultyTransport::setRule(Rule rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

void FaultyTransport::always(Fault fault) {
  setRule([fault](const HttpRequest&) { return fault; });
}

Fault FaultyTransport::pick(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  return rule_ ? rule_(request) : Fault::None;
}

void FaultyTransport::send(HttpRequest request, HttpDone done, Executor deliver) {
  ++requests_;
  Fault fault = pick(request);
  auto finish = [done = std::move(done), deliver = std::move(deliver)](HttpResponse r) mutable {
    deliver([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  };
  const int timeoutMs = request.timeoutMs;
  switch (fault) {
    case Fault::Timeout:
      timer_->after(std::chrono::milliseconds(timeoutMs),
                    [finish = std::move(finish)]() mutable { finish(failed(timeoutText())); });
      return;
    case Fault::Refused:
      finish(failed(refusedText()));
      return;
    default:
      break;
  }
  ++passedOn_;
  const int slow = slowMs_;
  const auto start = TimerThread::Clock::now();
  inner_->send(
      std::move(request),
      [fault, slow, timeoutMs, start, timer = timer_,
       finish = std::move(finish)](HttpResponse r) mutable {
        switch (fault) {
          case Fault::ResetMidBody:
            r.body.resize(r.body.size() / 2);
            r.error = resetText();
            break;
          case Fault::GarbageBody:
            r.status = 200;
            r.body = std::string("\x1f\x8b<html>garbage{\"", 17);
            break;
          case Fault::Slow: {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             TimerThread::Clock::now() - start)
                             .count();
            int wait = static_cast<int>(
                std::max<long long>(0, (slow >= timeoutMs ? timeoutMs : slow) - spent));
            if (slow >= timeoutMs) {
              timer->after(std::chrono::milliseconds(wait), [finish = std::move(finish)]() mutable {
                finish(failed(timeoutText()));
              });
            } else {
              timer->after(std::chrono::milliseconds(wait),
                           [finish = std::move(finish), r = std::move(r)]() mutable {
                             finish(std::move(r));
                           });
            }
            return;
          }
          default:
            break;
        }
        finish(std::move(r));
      },
      inlineRun);
}

}  // namespace pobo
