/*
 * Runs HTTP exchanges on background threads with libcurl's multi interface. A request is wrapped
 * in an Exchange and queued; the network thread starts it, curl feeds its headers and body to the
 * callbacks, and complete hands over the outcome. Each Exchange has a single owner at a time,
 * passed along by unique_ptr, which is what makes its completion run once. Errors, cancellation
 * and shutdown take the same way out through fail. Impl's mutex guards incoming and stopping,
 * while the running map belongs to the network thread.
 */
#include "net/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace pobo {
namespace {

// One request from queue to completion. Curl keeps raw pointers to this object and to errorText,
// so it has to stay at one address while the easy handle lives; moving the unique_ptr is fine,
// moving the object is not.
struct Exchange {
  HttpRequest request;
  HttpDone done;
  Executor deliver;
  // A streamed answer: its callbacks run on the network thread.
  bool streaming = false;
  HttpStreamCallbacks stream;
  bool decided = false;  // whether the status is known: a 2xx is passed on as it comes
  bool passOn = false;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::chrono::steady_clock::time_point lastHeard;  // network thread only
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpResponse response;
  char errorText[CURL_ERROR_SIZE] = {};

  // The handle goes before the header list it refers to. If it was added to a multi handle, it
  // must have been removed from it by now.
  ~Exchange() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

// Longest error answer kept from a streamed request.
constexpr size_t kMaxStreamErrorBytes = 1 << 20;

// Called for each piece of a stream's body but acts on the first, when the status is known. A 200
// calls onHead and lets the data through; a 404 skips onHead, and its body is collected for onEnd
// instead.
void decide(Exchange& x) {
  if (x.decided) return;
  x.decided = true;
  long status = 0;
  curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &status);
  x.passOn = status >= 200 && status < 300;
  if (!x.passOn || !x.stream.onHead) return;
  HttpResponse head;
  head.status = static_cast<int>(status);
  head.headers = x.response.headers;
  x.stream.onHead(head);
}

void complete(std::unique_ptr<Exchange> x) {
  if (x->streaming) {
    auto end = std::move(x->stream.onEnd);
    auto response = std::move(x->response);
    if (x->passOn) response.body.clear();
    x.reset();
    // A stream's end runs directly on the calling thread, not through an executor. The Exchange is
    // already gone, so the callback holds up no curl handle.
    if (end) end(std::move(response));
    return;
  }
  auto deliver = std::move(x->deliver);
  auto done = std::move(x->done);
  auto response = std::move(x->response);
  x.reset();  // the easy handle goes before the completion runs anywhere else
  deliver([done = std::move(done), response = std::move(response)]() mutable {
    done(std::move(response));
  });
}

void fail(std::unique_ptr<Exchange> x, const std::string& text) {
  x->response.error = text;
  complete(std::move(x));
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t n = size * count;
  x->lastHeard = std::chrono::steady_clock::now();
  if (x->streaming) {
    decide(*x);
    if (x->passOn) {
      if (x->stream.onData) x->stream.onData(std::string(data, n));
      return n;
    }
    // Returning fewer bytes than were offered makes curl abort the transfer with a write error. An
    // error body of exactly 1,048,576 bytes is still kept; one byte more ends the exchange.
    if (x->response.body.size() + n > kMaxStreamErrorBytes) return 0;
  }
  x->response.body.append(data, n);
  return n;
}

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  x->lastHeard = std::chrono::steady_clock::now();
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    x->response.headers.clear();  // a new answer begins (after 100 Continue or a redirect)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // Splits at the first colon, so "Host: a:80" gives "Host" and "a:80". The blank line that
    // closes the headers has no colon and is skipped. Repeated names stay as separate entries in
    // the order they came.
    x->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

std::once_flag g_curlInit;

// Wakes a network thread from any thread, as long as that thread's multi handle lives.
struct Waker {
  // Held during the wakeup as well, so the multi handle cannot be cleaned up between the check and
  // the call.
  std::mutex mutex;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(multi);
  }
};

// Shares only the flag and the waker, with no pointer to the transport, so the caller may keep
// this handle after the transport is gone.
class CurlStream : public HttpStream {
 public:
  CurlStream(std::shared_ptr<std::atomic<bool>> cancelled, std::shared_ptr<Waker> waker)
      : cancelled_(std::move(cancelled)), waker_(std::move(waker)) {}
  void cancel() override {
    // The flag is set before the wakeup so that the woken thread finds it. Later calls do nothing.
    // The stream's end comes from the network thread, not from inside this call.
    if (cancelled_->exchange(true)) return;
    waker_->wake();
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<Waker> waker_;
};

}  // namespace

// One network thread with its own multi handle. The transport has one for requests and,
// once a stream is opened, one for streams: a held-open stream must not take one of the few
// connections per host that requests share.
struct CurlTransport::Impl {
  explicit Impl(long maxHostConnections);
  ~Impl();
  void queue(std::unique_ptr<Exchange> x);

  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::mutex mutex;
  std::deque<std::unique_ptr<Exchange>> incoming;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Exchange>> running;  // network thread only
  std::thread thread;

  bool prepare(Exchange& x);
  void start(std::unique_ptr<Exchange> x);
  void finished(CURL* easy, CURLcode code);
  void dropCancelled();
  void run();
};

// Sets up the easy handle for one exchange. On false nothing needs undoing here, because the
// Exchange frees whatever it already holds.
bool CurlTransport::Impl::prepare(Exchange& x) {
  x.easy = curl_easy_init();
  if (!x.easy) return false;
  CURL* e = x.easy;
  const HttpRequest& r = x.request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for timeouts, which does not work with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, x.errorText);
  if (x.streaming) {
    // A stream has no end in sight: bound the wait for the connection; its silences are
    // timed by the network thread (curl's low-speed check averages over seconds).
    if (r.timeoutMs > 0)
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeoutMs));
  } else if (r.timeoutMs > 0) {
    // Bounds the whole transfer, body included, and not just the connection.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutMs));
  }
  // A redirect answering a stream is not followed; it ends as a non-2xx answer.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects && !x.streaming ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);

  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET" || !r.body.empty()) {
    // POST needs no custom name because setting post fields already selects it. A DELETE without a
    // body sets only the name, while an empty PUT also goes through the body options and so sends
    // a length of 0.
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
      // The size has to be set before the body is copied; otherwise curl measures it as a C string
      // and cuts it at the first zero byte.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
    }
  }

  for (auto& [name, value] : r.headers) {
    // "Name;" is how libcurl sends a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    x.headers = curl_slist_append(x.headers, line.c_str());
  }
  // A name with nothing after the colon removes curl's own header. Without this, curl may hold
  // back a larger body while it waits for a 100 Continue.
  x.headers = curl_slist_append(x.headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, x.headers);

  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  return true;
}

void CurlTransport::Impl::start(std::unique_ptr<Exchange> x) {
  if (!prepare(*x)) return fail(std::move(x), "Could not start the request");
  if (curl_multi_add_handle(multi, x->easy) != CURLM_OK)
    return fail(std::move(x), "Could not start the request");
  CURL* key = x->easy;
  // The idle time counts from here, so it includes connecting. Left at its default, the time would
  // lie far in the past and the first idle check could end the stream.
  x->lastHeard = std::chrono::steady_clock::now();
  running.emplace(key, std::move(x));
}

// Takes the exchange out of the map and the multi handle before completing it, since completion
// destroys the easy handle. An HTTP error such as 404 is no failure here: it sets the status and
// leaves the error text empty. Status 0 means no answer arrived.
void CurlTransport::Impl::finished(CURL* easy, CURLcode code) {
  auto it = running.find(easy);
  if (it == running.end()) return;
  auto x = std::move(it->second);
  running.erase(it);
  curl_multi_remove_handle(multi, easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  x->response.status = static_cast<int>(status);
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (x->errorText[0]) text += std::string(": ") + x->errorText;
    x->response.error = text;
  }
  complete(std::move(x));
}

void CurlTransport::Impl::run() {
  for (;;) {
    std::deque<std::unique_ptr<Exchange>> fresh;
    bool stop;
    {
      std::lock_guard lock(mutex);
      // Taking the whole queue at once keeps the lock short. It must be free before exchanges
      // start or fail, because their callbacks may queue new requests and would deadlock on it.
      fresh.swap(incoming);
      stop = stopping;
    }
    if (stop) {
      for (auto& x : fresh) fail(std::move(x), cancelledText());
      break;
    }
    for (auto& x : fresh) start(std::move(x));
    // Comes before curl does any work, so a stream cancelled while still queued is dropped before
    // it is sent.
    dropCancelled();
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) finished(msg->easy_handle, msg->data.result);
    // Sleeps until there is socket activity, a curl timer, a wakeup or one second has passed. A
    // wakeup sent before the poll begins is remembered, so a request queued just now is not left
    // waiting. An idle limit may be noticed up to about a second late: 1500 ms of silence can end
    // the stream near 2500.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // On shutdown the exchanges still in flight end as cancelled, on this thread.
  for (auto& [easy, x] : running) {
    curl_multi_remove_handle(multi, easy);
    fail(std::move(x), cancelledText());
  }
  running.clear();
}

void CurlTransport::Impl::dropCancelled() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = running.begin(); it != running.end();) {
    Exchange& x = *it->second;
    const char* why = nullptr;
    // Plain requests have no flag and are passed over. Cancellation is tested first, so a stream
    // that is both cancelled and silent reports the cancellation.
    if (x.cancelled && *x.cancelled) {
      why = cancelledText();
    } else if (x.streaming && x.request.idleTimeoutMs > 0 &&
               now - x.lastHeard > std::chrono::milliseconds(x.request.idleTimeoutMs)) {
      why = idleText();
    }
    if (!why) {
      ++it;
      continue;
    }
    auto gone = std::move(it->second);
    curl_multi_remove_handle(multi, it->first);
    // The entry is erased before fail runs the stream's callback. A request opened from there
    // lands in incoming, not in this map, so the iterator stays valid.
    it = running.erase(it);
    fail(std::move(gone), why);
  }
}

// Starts the thread last, because run uses the multi handle at once. A limit of 0 leaves
// connections per host uncapped.
CurlTransport::Impl::Impl(long maxHostConnections) {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi = curl_multi_init();
  if (maxHostConnections > 0)
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, maxHostConnections);
  waker->multi = multi;
  thread = std::thread([this] { run(); });
}

// The order matters: stop and join the thread, then detach the waker, then free the multi handle.
// Stream handles may still call cancel during this, and after the detach they find null and do
// nothing.
CurlTransport::Impl::~Impl() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  curl_multi_wakeup(multi);
  thread.join();
  // Requests queued after the thread's last look.
  std::deque<std::unique_ptr<Exchange>> late;
  {
    std::lock_guard lock(mutex);
    late.swap(incoming);
  }
  for (auto& x : late) fail(std::move(x), cancelledText());
  {
    std::lock_guard lock(waker->mutex);
    waker->multi = nullptr;
  }
  curl_multi_cleanup(multi);
}

// The stopping check and the push share one lock, so an exchange is either seen by the thread or
// refused here. The refusal runs outside the lock because it may call back into the transport.
void CurlTransport::Impl::queue(std::unique_ptr<Exchange> x) {
  {
    std::lock_guard lock(mutex);
    if (!stopping) {
      incoming.push_back(std::move(x));
      curl_multi_wakeup(multi);
      return;
    }
  }
  fail(std::move(x), cancelledText());
}

// Like a browser: a few connections per host, reused, the rest of the requests wait.
// Small threaded servers (the local cloud) serve one connection per thread.
CurlTransport::CurlTransport() : impl_(std::make_unique<Impl>(6)) {}

CurlTransport::~CurlTransport() {
  // Streams first: their ends may open requests, which are then refused as cancelled.
  std::unique_ptr<Impl> streams;
  {
    std::lock_guard lock(streamsMutex_);
    streams = std::move(streams_);
    closing_ = true;
  }
  // Done without streamsMutex_, since an end callback may call openStream, which locks it. With
  // closing_ set, that call is refused instead of creating a new thread.
  streams.reset();
  impl_.reset();
}

std::shared_ptr<HttpStream> CurlTransport::openStream(HttpRequest request,
                                                      HttpStreamCallbacks callbacks) {
  auto x = std::make_unique<Exchange>();
  x->request = std::move(request);
  x->streaming = true;
  x->stream = std::move(callbacks);
  x->cancelled = std::make_shared<std::atomic<bool>>(false);
  Impl* streams = nullptr;
  {
    std::lock_guard lock(streamsMutex_);
    if (!streams_ && !closing_) streams_ = std::make_unique<Impl>(0);
    streams = streams_.get();
  }
  if (!streams) {
    auto flag = x->cancelled;
    // Here onEnd runs on the caller's thread before openStream returns. The handle returned still
    // works, but its waker has nothing to wake.
    fail(std::move(x), cancelledText());
    return std::make_shared<CurlStream>(flag, std::make_shared<Waker>());
  }
  // Built before queueing, because the network thread owns the exchange from then on.
  auto handle = std::make_shared<CurlStream>(x->cancelled, streams->waker);
  streams->queue(std::move(x));
  return handle;
}

// Returns without waiting. Success and failure both reach done through deliver, so the executor
// chooses the thread it runs on.
void CurlTransport::send(HttpRequest request, HttpDone done, Executor deliver) {
  auto x = std::make_unique<Exchange>();
  x->request = std::move(request);
  x->done = std::move(done);
  x->deliver = std::move(deliver);
  impl_->queue(std::move(x));
}

}  // namespace pobo
