/*
 * Puts chosen network faults between a caller and an inner transport. Both send() and openStream()
 * count the request, ask the rule for a fault, then either fail without the inner transport or
 * pass the request on. For a whole answer the fault is applied when the inner completion arrives,
 * and the result leaves through the caller's executor. For a stream, a Tap sits between the inner
 * callbacks and the caller's, so that dropStreams() can end it early.
 */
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

// The rule runs with mutex_ held, so it must not call setRule() or send through this same
// transport. An empty rule means no fault.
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
  // Read now, because request is moved away before the completion needs the value.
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
  // The inner completion runs inline on the thread that finished the exchange, since finish does
  // the real hand-over to the caller's executor. The timer is captured as a shared pointer and not
  // through this, so an answer can still be delayed after the transport is gone.
  inner_->send(
      std::move(request),
      [fault, slow, timeoutMs, start, timer = timer_,
       finish = std::move(finish)](HttpResponse r) mutable {
        switch (fault) {
          case Fault::ResetMidBody:
            // Integer division: five bytes become two. The status stays, but with error set
            // completed() is false.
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
            // The delay counts from the start of the exchange, so time already spent comes off.
            // With slow 300, a time-out of 10000 and 40 ms spent, the answer waits another 260 ms;
            // with a time-out of 200 it waits 160 ms and then fails. If more time has passed
            // already, the wait is 0, not negative.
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

// One stream passed on: forwards the inner callbacks until it is cut.
class FaultyTransport::Tap : public HttpStream {
 public:
  explicit Tap(HttpStreamCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Each callback holds the Tap, which keeps it alive for the inner stream even when the caller
  // has dropped the handle.
  HttpStreamCallbacks forwarding(const std::shared_ptr<Tap>& self) {
    HttpStreamCallbacks cb;
    cb.onHead = [self](const HttpResponse& head) {
      std::lock_guard lock(self->deliver_);
      if (!self->ended_ && self->callbacks_.onHead) self->callbacks_.onHead(head);
    };
    cb.onData = [self](const std::string& bytes) {
      std::lock_guard lock(self->deliver_);
      if (!self->ended_ && self->callbacks_.onData) self->callbacks_.onData(bytes);
    };
    cb.onEnd = [self](HttpResponse r) { self->end(std::move(r)); };
    return cb;
  }
  // Storing a stream that has already ended would rebuild the ownership cycle that end() broke.
  // Null passes the check because end() uses it to let go.
  void setInner(std::shared_ptr<HttpStream> inner) {
    std::lock_guard delivering(deliver_);
    if (ended_ && inner) return;  // it ended before openStream returned
    std::lock_guard lock(innerMutex_);
    inner_ = std::move(inner);
  }
  std::shared_ptr<HttpStream> inner() {
    std::lock_guard lock(innerMutex_);
    return inner_;
  }
  void cancel() override {
    if (auto s = inner()) s->cancel();
  }
  bool cut() {
    {
      std::lock_guard lock(deliver_);
      if (ended_ || cutting_) return false;
      cutting_ = true;  // the inner "Cancelled" that follows is not passed on
    }
    // Called with deliver_ released, so the inner transport can report its end from another thread
    // without blocking on this one.
    if (auto s = inner()) s->cancel();
    return end(failed(resetText()), true);
  }

 private:
  // The first end wins. While a cut is under way only the cut itself may end the stream, so the
  // caller sees the reset error. deliver_ has to be recursive because setInner() locks it again
  // from here.
  bool end(HttpResponse r, bool cutting = false) {
    std::lock_guard lock(deliver_);
    if (ended_ || (cutting_ && !cutting)) return false;
    ended_ = true;
    // The other callbacks stay: one of them may be what is running now.
    auto done = std::move(callbacks_.onEnd);
    if (done) done(std::move(r));
    setInner(nullptr);  // the inner stream holds our forwarding: let both go
    return true;
  }
  std::recursive_mutex deliver_;
  HttpStreamCallbacks callbacks_;
  bool ended_ = false;
  bool cutting_ = false;
  std::mutex innerMutex_;
  std::shared_ptr<HttpStream> inner_;
};

std::shared_ptr<HttpStream> FaultyTransport::openStream(HttpRequest request,
                                                        HttpStreamCallbacks callbacks) {
  ++requests_;
  Fault fault = pick(request);
  auto tap = std::make_shared<Tap>(std::move(callbacks));
  auto forward = tap->forwarding(tap);
  if (fault == Fault::Refused || fault == Fault::Timeout) {
    const char* text = fault == Fault::Refused ? refusedText() : timeoutText();
    // Goes through the timer even with no delay, so that onEnd does not run inside openStream().
    timer_->after(std::chrono::milliseconds(0),
                  [end = std::move(forward.onEnd), text]() mutable { end(failed(text)); });
    return tap;
  }
  ++passedOn_;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(taps_, [](const std::weak_ptr<Tap>& w) { return w.expired(); });
    taps_.push_back(tap);
  }
  tap->setInner(inner_->openStream(std::move(request), std::move(forward)));
  return tap;
}

int FaultyTransport::dropStreams() {
  std::vector<std::weak_ptr<Tap>> open;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, because a cut runs the caller's onEnd, which may open a new stream and need
    // mutex_.
    open = taps_;
  }
  int cut = 0;
  for (auto& w : open)
    if (auto t = w.lock()) cut += t->cut() ? 1 : 0;
  return cut;
}

}  // namespace pobo
