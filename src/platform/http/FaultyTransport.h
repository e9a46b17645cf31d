#pragma once
// Wraps a transport and spoils chosen exchanges the way a bad network does (tests).
// The rule is asked for every request; faults are reported with the texts libcurl uses.
//   Timeout      no answer; fails after the request's time-out
//   Refused      fails at once, nothing reaches the inner transport
//   ResetMidBody the inner answer is cut in half and fails
//   GarbageBody  the inner answer's body is replaced by bytes that are not JSON
//   Slow         the inner answer arrives slowMs late (a time-out when that is too late)
// Streams pass through (Refused and Timeout refuse them at once); dropStreams() cuts the
// open ones the way a lost connection does.
// Completions still go through the caller's executor, never on the caller's stack.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/thread/TimerThread.h"

namespace pobo {

enum class Fault { None, Timeout, Refused, ResetMidBody, GarbageBody, Slow };

class FaultyTransport : public HttpClient {
 public:
  using Rule = std::function<Fault(const HttpRequest&)>;

  explicit FaultyTransport(std::shared_ptr<HttpClient> inner, Rule rule = {}, int slowMs = 300);
  ~FaultyTransport() override;

  void setRule(Rule rule);
  void always(Fault fault);
  void setSlowMs(int ms) { slowMs_ = ms; }
  // Requests seen so far, and those passed on to the inner transport.
  int requests() const { return requests_; }
  int passedOn() const { return passedOn_; }

  void send(HttpRequest request, HttpDone done, Executor deliver) override;
  std::shared_ptr<HttpStream> openStream(HttpRequest request,
                                         HttpStreamCallbacks callbacks) override;
  // Ends every open stream with the reset error; the inner streams are cancelled. Returns
  // how many were cut.
  int dropStreams();

  static const char* timeoutText() { return "Timeout was reached"; }
  static const char* refusedText() { return "Couldn't connect to server"; }
  static const char* resetText() { return "Failure when receiving data from the peer"; }

 private:
  Fault pick(const HttpRequest& request);
  std::shared_ptr<HttpClient> inner_;
  std::mutex mutex_;
  Rule rule_;
  std::atomic<int> slowMs_;
  std::atomic<int> requests_{0};
  std::atomic<int> passedOn_{0};
  std::shared_ptr<TimerThread> timer_;  // shared with exchanges still in the inner transport
  class Tap;
  std::vector<std::weak_ptr<Tap>> taps_;  // under mutex_
};

}  // namespace pobo
