/*
 * Serves HTTP with Boost.Asio and Beast. I/O threads run the accept loop and one Session per
 * connection, each on its own strand; a complete request is posted to a worker pool, where the
 * handler runs, and its answer is posted back to the strand to be written. Streamed answers go
 * through a SessionSink, which may be written from other threads and passes its bytes to the
 * strand in order. Impl holds what the sessions share: the limits, and under one mutex the
 * connection counts, the idle order and the body budget. listen binds, start sets the threads
 * going, and stop lets sessions finish for a grace time before it joins the threads.
 */
#include "cloud/CloudServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/log/Log.h"

namespace pobo::cloud {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Session;

}  // namespace

struct CloudServer::Impl {
  HttpHandler handler;
  HttpStreamHandler streams;
  RequestObserver observer;
  bool logRequests = false;
  ServerLimits limits;
  std::string host;
  int port = -1;
  std::string base;  // "http://host:port"
  std::string error;
  // Atomic because sessions read it on their strands without taking the mutex.
  std::atomic<bool> stopping{false};

  // Connection bookkeeping; declared before the event loop, which may destroy sessions.
  mutable std::mutex mutex;
  std::condition_variable drained;
  // Keyed by raw pointer because release runs in ~Session, when the weak pointer can no longer be
  // locked. The weak values keep no session alive.
  std::unordered_map<Session*, std::weak_ptr<Session>> live;
  std::unordered_map<std::string, size_t> perAddress;
  size_t bodyBytes = 0;  // reserved by requests being read or handled
  std::map<uint64_t, std::weak_ptr<Session>> idleSince;  // idle connections, oldest first
  uint64_t idleCount = 0;

  asio::io_context ioc;
  // Keeps ioc.run from returning while no operation is pending; stop lets go of it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptRetry;
  std::optional<asio::thread_pool> workers;
  std::vector<std::thread> threads;

  // Runs on a worker thread. An exception must not leave it, so one is logged and turned into a
  // plain response, and a status of 0 goes out as 500.
  HttpResponse call(const HttpRequest& r) {
    HttpResponse out;
    const auto began = std::chrono::steady_clock::now();
    try {
      out = handler(r);
    } catch (const std::exception& e) {
      Log::error(std::string("Cloud server: handler failed: ") + e.what());
      out = HttpResponse{};
    }
    if (!out.status) out.status = 500;
    if (logRequests) Log::info(r.method + " " + r.path() + " " + std::to_string(out.status));
    told(r, out.status, began, out.body.size());
    return out;
  }

  void told(const HttpRequest& r, int status, std::chrono::steady_clock::time_point began,
            size_t bytes) {
    if (!observer) return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    observer(r, status, took.count(), bytes);
  }

  // Near the total, each new connection evicts the connection idle the longest (`evict`),
  // so that sockets held open and silent from many addresses cannot lock new clients out.
  bool admit(const std::string& address, std::shared_ptr<Session>& evict) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    auto at = perAddress.find(address);
    if (at != perAddress.end() && at->second >= limits.maxPerAddress) return false;
    // Eviction starts a sixteenth below the maximum: with maxConnections 1000 that is 1000 - 62 =
    // 938 live connections. Below 16 the division gives 0 and it starts at the maximum itself.
    const size_t nearTotal = limits.maxConnections - limits.maxConnections / 16;
    // Entries whose session is already gone are dropped until one can be locked. The caller
    // receives the strong reference, because letting go of the last one in here would run
    // ~Session, which takes this same mutex.
    while (live.size() >= nearTotal && !evict && !idleSince.empty()) {
      evict = idleSince.begin()->second.lock();
      idleSince.erase(idleSince.begin());
    }
    // With a connection on its way out the new one is let in even at the maximum, so the count can
    // pass it for a moment.
    if (live.size() >= limits.maxConnections && !evict) return false;
    // Counted here but given back by release, so a caller that gets true must create a Session for
    // this address.
    ++perAddress[address];
    return true;
  }
  // A connection waiting for its next request; 0 when it is not idle.
  uint64_t markIdle(std::weak_ptr<Session> s) {
    std::lock_guard lock(mutex);
    // Counting starts at 1, which leaves 0 free to mean "not idle". Rising keys keep the map
    // ordered by age, so begin() is the connection idle the longest.
    idleSince.emplace(++idleCount, std::move(s));
    return idleCount;
  }
  void markBusy(uint64_t idle) {
    if (!idle) return;
    std::lock_guard lock(mutex);
    idleSince.erase(idle);
  }

  bool reserveBody(size_t n) {
    std::lock_guard lock(mutex);
    // Compares with the room left instead of adding, so a huge n cannot wrap around. With a limit
    // of 100 and 70 reserved, 40 is refused because it exceeds 30.
    if (n > limits.maxBodyBytesInFlight - std::min(bodyBytes, limits.maxBodyBytesInFlight))
      return false;
    bodyBytes += n;
    return true;
  }
  void releaseBody(size_t n) {
    std::lock_guard lock(mutex);
    bodyBytes -= std::min(n, bodyBytes);
  }

  void add(Session* s, std::weak_ptr<Session> w) {
    std::lock_guard lock(mutex);
    live.emplace(s, std::move(w));
  }

  void release(Session* s, const std::string& address) {
    std::lock_guard lock(mutex);
    live.erase(s);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    // Wakes stop, which waits for the last session to go.
    if (live.empty()) drained.notify_all();
  }

  void accept();
};

namespace {

std::string str(beast::string_view v) {
  return std::string(v.data(), v.size());
}

constexpr size_t kTrimAfterBytes = 64 * 1024;

// Asks glibc to hand free heap pages back to the system; with other C libraries it does nothing.
void returnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The text is inserted without escaping, so it must not hold quotes, backslashes or control
// characters.
std::string errorBody(const std::string& text) {
  return "{\"error\":\"" + text + "\"}";
}

class Session;

// A streamed answer's sink: bytes go to the session's strand in order.
class SessionSink : public HttpStreamSink, public std::enable_shared_from_this<SessionSink> {
 public:
  SessionSink(std::weak_ptr<Session> session, size_t maxBacklog)
      : session_(std::move(session)), maxBacklog_(maxBacklog) {}
  void begin(const HttpHeaders& headers) override;
  bool write(const std::string& bytes) override;
  void close() override;
  bool closed() const override { return closed_; }
  void markClosed() { closed_ = true; }
  void sent(size_t n) { backlog_ -= n; }

 private:
  // Weak, since the session owns the sink through sink_: a strong pointer back would keep both
  // alive for good.
  std::weak_ptr<Session> session_;
  const size_t maxBacklog_;
  // Bytes accepted by write and not yet sent. Writers add to it on their own threads while the
  // strand subtracts, hence atomic.
  std::atomic<size_t> backlog_{0};
  std::atomic<bool> closed_{false};
};

// One client connection. Each pending operation holds a shared_from_this copy, so the session
// lives as long as something is under way and is destroyed when the last callback lets go. The
// connection's state is handled on the strand, which is why calls from outside are posted there.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(CloudServer::Impl& server, tcp::socket socket, std::string address)
      : server_(server),
        stream_(std::move(socket)),
        idleTimer_(stream_.get_executor()),
        address_(std::move(address)) {}
  // The connection counts against the limits until this point, not just until close(). A body
  // reservation is returned here too when the connection died before an answer.
  ~Session() {
    releaseBody();
    server_.markBusy(idleMark_);
    server_.release(this, address_);
    // A stream's backlog is many small blocks: freed, they would stay with the process
    // unless the allocator is asked to give them back.
    if (streamed_ >= kTrimAfterBytes) {
      // Members are destroyed only after this body, so the queue is emptied by hand to have its
      // blocks free before the trim.
      out_.clear();
      returnFreedMemory();
    }
  }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the session.
  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
  }

  // Evicted to make room: closed when it is still idle (a request that began since stays).
  void evictIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_ && !self->sink_) self->close();
    });
  }

  // From stop(): an idle connection closes now, a busy one after its answer, a stream at once.
  void stopWhenIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      // A busy session is left alone here: respond sees that the server is stopping and drops
      // keep-alive, which closes the connection after the answer.
      if (self->idle_ || self->sink_) self->close();
    });
  }

  auto executor() { return stream_.get_executor(); }

  // The stream's side, on the session's strand.
  void beginStream(std::shared_ptr<SessionSink> sink, const HttpHeaders& headers) {
    // On a closed connection, or one that already streams, the sink is marked closed so that its
    // next write returns false.
    if (closed_ || sink_) return sink->markClosed();
    sink_ = std::move(sink);
    // Beast gives the version as ten times the major number plus the minor, so 10 is HTTP/1.0.
    std::string head = version_ == 10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    // The answer ends with the connection.
    head += "Connection: close\r\n\r\n";
    // Not counted: these bytes were never added to the sink's backlog, and subtracting them in
    // sent would wrap it below zero.
    enqueue(std::move(head), false);
    if (server_.logRequests) Log::info("GET " + streamPath_ + " 200 (stream)");
    watchPeer();
  }
  void enqueue(std::string bytes, bool counted) {
    if (closed_) return;
    streamed_ += bytes.size();
    // Appending to a deque leaves references to its elements valid, so the string being written
    // right now stays in place.
    out_.emplace_back(std::move(bytes), counted);
    if (!writing_) writeNext();
  }
  void endStream() {
    // Bytes still queued go out first, and writeNext closes once the queue is empty. With no write
    // under way the queue is already empty.
    if (writing_)
      closeWhenSent_ = true;
    else
      close();
  }

 private:
  void waitForRequest() {
    if (server_.stopping) return close();
    idle_ = true;
    if (buffer_.size() > 0) return readHeader();  // the next request is already here
    idleMark_ = server_.markIdle(weak_from_this());
    idleTimer_.expires_after(server_.limits.idleTimeout);
    idleTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
    // Waits for the socket to become readable without reading, so the request deadline starts only
    // when the client sends something. Until then idleTimeout applies.
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                  // Cancelling makes the timer's callback arrive with an error,
                                  // which it ignores.
                                  self->idleTimer_.cancel();
                                  if (ec || self->closed_) return self->close();
                                  self->readHeader();
                                });
  }

  void readHeader() {
    idle_ = false;
    server_.markBusy(std::exchange(idleMark_, 0));
    // A Beast parser serves a single message, so each request gets a new one. Bytes read beyond a
    // request stay in buffer_ for the next.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHeaderBytes));
    parser_->body_limit(server_.limits.maxBodyBytes);
    // One deadline for the whole request: a client that trickles its headers or its body
    // loses the connection when it passes.
    stream_.expires_after(server_.limits.requestDeadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return readFailed(ec);
    auto& req = parser_->get();
    // The body's room is taken from the server's budget before a byte of it is read; a body
    // of unknown length may grow to the limit.
    const auto length = parser_->content_length();
    // A Content-Length of 500 reserves 500 bytes, a chunked body reserves maxBodyBytes, and a
    // request with neither reserves nothing.
    const size_t need = length               ? static_cast<size_t>(*length)
                        : parser_->chunked() ? server_.limits.maxBodyBytes
                                             : 0;
    if (need > server_.limits.maxBodyBytes) return reject(413, "Request body too large");
    if (need && !server_.reserveBody(need)) return reject(503, "Server busy; try again");
    // Set only after the reservation succeeded, so releaseBody never gives back room that was not
    // taken.
    bodyReserved_ = need;
    // Such a client holds its body back until told to go on. The reply follows the reservation, so
    // a refused client hears 413 or 503 instead of being invited to send.
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // Beast does not copy the message, so the callback's copy of the pointer keeps it alive
      // until it is written.
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     req.version());
      http::async_write(stream_, *cont,
                        [self = shared_from_this(), cont](beast::error_code wec, size_t) {
                          if (wec) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->readFailed(ec);
                       self->onRequest();
                     });
  }

  void readFailed(beast::error_code ec) {
    // The two limit errors belong to the same category as malformed input and must be tested
    // first, or they would be answered with 400.
    if (ec == http::error::header_limit) return reject(431, "Request header fields too large");
    if (ec == http::error::body_limit) return reject(413, "Request body too large");
    // Malformed requests hear why; a client that went away or ran out of time does not.
    if (ec.category() != beast::error_code(http::error::bad_target).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message)
      return close();
    reject(400, "Bad request");
  }

  void onRequest() {
    auto req = parser_->release();
    parser_.reset();
    // The deadline covers reading the request, not the handler's work; respond sets a new one for
    // the write.
    stream_.expires_never();
    HttpRequest r;
    r.method = std::string(req.method_string());
    // The raw target keeps the percent-encoding of keys exactly as the client sent it.
    r.url = server_.base + std::string(req.target());
    // A peer header sent by the client is dropped, so the handler sees only the value the server
    // adds below.
    for (const auto& f : req)
      if (!beast::iequals(f.name_string(), kPeerHeader))
        r.headers.emplace_back(str(f.name_string()), str(f.value()));
    r.headers.emplace_back(kPeerHeader, clientAddress(req));
    r.body = std::move(req.body());
    keepAlive_ = req.keep_alive();
    version_ = req.version();
    head_ = req.method() == http::verb::head;
    if (server_.streams && wantsEventStream(r)) {
      // The sink writes through this session's strand; a refusal is answered as usual.
      streamPath_ = r.path();
      // The stream handler returns nothing when it takes the request and answers through the sink.
      // A returned response is a refusal and goes out like an ordinary answer.
      asio::post(*server_.workers, [self = shared_from_this(), r = std::move(r)] {
        auto sink = std::make_shared<SessionSink>(self, self->server_.limits.maxStreamBacklog);
        const auto began = std::chrono::steady_clock::now();
        std::optional<HttpResponse> whole;
        try {
          whole = self->server_.streams(r, sink);
        } catch (const std::exception& e) {
          Log::error(std::string("Cloud server: stream handler failed: ") + e.what());
          whole = HttpResponse{};
        }
        // For a stream the observer hears 200, no bytes, and the time until the handler returned,
        // not the length of the stream.
        if (!whole) return self->server_.told(r, 200, began, 0);
        // Closed before the answer is posted, so that later writes through a sink the handler kept
        // return false instead of mixing with it.
        sink->markClosed();
        if (!whole->status) whole->status = 500;
        self->server_.told(r, whole->status, began, whole->body.size());
        if (self->server_.logRequests)
          Log::info(r.method + " " + r.path() + " " + std::to_string(whole->status));
        asio::post(self->stream_.get_executor(),
                   [self, out = std::move(*whole)]() mutable { self->respond(std::move(out)); });
      });
      return;
    }
    asio::post(*server_.workers, [self = shared_from_this(), r = std::move(r)] {
      HttpResponse out = self->server_.call(r);
      // Back to the strand, since respond changes the session's state and must not run beside its
      // other callbacks.
      asio::post(self->stream_.get_executor(),
                 [self, out = std::move(out)]() mutable { self->respond(std::move(out)); });
    });
  }

  // The socket's address, or the client the trusted proxy names.
  std::string clientAddress(const http::request<http::string_body>& req) const {
    const std::string& proxy = server_.limits.trustedProxy;
    // A comparison of text: the setting must be spelled the way Asio prints the address.
    if (proxy.empty() || address_ != proxy) return address_;
    std::string forwarded = str(req["X-Forwarded-For"]);
    // A proxy appends the peer it saw, so only the entry after the last comma counts; what stands
    // before it may come from the client. "a, b" leaves " b", trimmed to "b" below.
    if (auto comma = forwarded.rfind(','); comma != std::string::npos)
      forwarded = forwarded.substr(comma + 1);
    const auto b = forwarded.find_first_not_of(" \t");
    if (b == std::string::npos) return address_;
    forwarded = forwarded.substr(b, forwarded.find_last_not_of(" \t") - b + 1);
    beast::error_code ec;
    auto parsed = asio::ip::make_address(forwarded, ec);
    // Printing the parsed address gives one spelling per client, and text that is no address falls
    // back to the socket's own.
    return ec ? address_ : parsed.to_string();
  }

  void writeNext() {
    // One write at a time: two overlapping async_write calls could mix their bytes on the socket.
    writing_ = true;
    // Goes to the socket itself, past tcp_stream's deadline, so a stream may last. A slow reader
    // is cut by the backlog limit in SessionSink::write.
    asio::async_write(stream_.socket(), asio::buffer(out_.front().first),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        auto& [bytes, counted] = self->out_.front();
                        // Must come before pop_front, since bytes refers to the front element.
                        if (counted && self->sink_) self->sink_->sent(bytes.size());
                        self->out_.pop_front();
                        self->writing_ = false;
                        if (ec) return self->close();
                        if (!self->out_.empty()) return self->writeNext();
                        if (self->closeWhenSent_) self->close();
                      });
  }

  // A streaming peer sends nothing more; a read that ends means it has gone.
  void watchPeer() {
    // What arrives is discarded. The pending read also keeps the session alive while the stream is
    // silent, as the sink holds only a weak pointer.
    stream_.socket().async_read_some(asio::buffer(peerBytes_),
                                     [self = shared_from_this()](beast::error_code ec, size_t) {
                                       if (ec || self->closed_) return self->close();
                                       self->watchPeer();
                                     });
  }

  void reject(int status, const std::string& text) {
    HttpResponse out;
    out.status = status;
    out.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    out.body = errorBody(text);
    if (status == 503) out.headers.emplace_back("Retry-After", "1");
    // Part of the request may be unread, and on a kept connection its bytes would be taken for the
    // next request.
    keepAlive_ = false;
    // onRequest, which normally sets these two, was not reached, so they could still describe the
    // previous request on this connection.
    version_ = 11;
    head_ = false;
    respond(std::move(out));
  }

  void releaseBody() {
    if (bodyReserved_) server_.releaseBody(bodyReserved_);
    // Zeroed so that the destructor's call after respond returns nothing twice.
    bodyReserved_ = 0;
  }

  void respond(HttpResponse out) {
    releaseBody();
    if (closed_) return;
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(version_);
    res->result(static_cast<unsigned>(out.status));
    // insert, unlike set, keeps repeated headers such as several Set-Cookie lines.
    for (const auto& [k, v] : out.headers) res->insert(k, v);
    const size_t size = out.body.size();
    // These statuses carry no body, so neither the body nor a length is sent for them.
    const bool bodiless = out.status == 204 || out.status == 304 || out.status < 200;
    if (!bodiless) {
      // A HEAD answer states the length a GET would have but leaves the body out: 12 bytes give
      // Content-Length 12 and nothing after the headers. The size is taken above, before the move
      // empties the string.
      if (!head_) res->body() = std::move(out.body);
      res->content_length(size);
    }
    res->keep_alive(keepAlive_ && !server_.stopping);
    stream_.expires_after(server_.limits.requestDeadline);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        if (ec || !res->keep_alive()) return self->close();
                        self->stream_.expires_never();
                        self->waitForRequest();
                      });
  }

  void close() {
    if (closed_) return;
    // Timer, reads, writes and stop can all lead here, so only the first call acts. Closing the
    // stream ends the pending operations with an error; their callbacks find this flag set and let
    // go of the session.
    closed_ = true;
    server_.markBusy(std::exchange(idleMark_, 0));
    if (sink_) sink_->markClosed();
    idleTimer_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  CloudServer::Impl& server_;
  beast::tcp_stream stream_;
  asio::steady_timer idleTimer_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool head_ = false;
  bool idle_ = false;
  uint64_t idleMark_ = 0;  // this connection's place among the idle ones
  bool closed_ = false;
  // A streamed answer: its sink, the bytes not yet written, whether one write is under way.
  std::shared_ptr<SessionSink> sink_;
  std::deque<std::pair<std::string, bool>> out_;
  bool writing_ = false;
  bool closeWhenSent_ = false;
  size_t bodyReserved_ = 0;  // of the server's body budget, held until the answer
  size_t streamed_ = 0;      // bytes a stream queued over its life
  std::string streamPath_;
  std::array<char, 512> peerBytes_{};
};

void SessionSink::begin(const HttpHeaders& headers) {
  auto s = session_.lock();
  if (!s || closed_) return markClosed();
  auto self = shared_from_this();
  // begin, write and close post to the same strand, so the head goes out before the bytes when
  // they are called in that order.
  asio::post(s->executor(), [s, self, headers] { s->beginStream(self, headers); });
}

bool SessionSink::write(const std::string& bytes) {
  if (closed_) return false;
  auto s = session_.lock();
  if (!s) {
    markClosed();
    return false;
  }
  // An event larger than the budget still goes to a reader that has taken everything before it
  // (a big node's first value); behind a backlog it is a reader too slow to keep.
  if (backlog_ > 0 && backlog_ + bytes.size() > maxBacklog_) {
    // Too slow a reader: cut it rather than keep its backlog (it reconnects).
    close();
    return false;
  }
  // Counted here and not in enqueue, so bytes still waiting for the strand are included. With a
  // budget of 100, a first write of 500 is accepted, but one more byte before it is sent makes 501
  // and cuts the reader.
  backlog_ += bytes.size();
  asio::post(s->executor(), [s, copy = bytes]() mutable { s->enqueue(std::move(copy), true); });
  return true;
}

void SessionSink::close() {
  // Further writes are refused from here on, while those already posted run before endStream and
  // are still sent.
  markClosed();
  if (auto s = session_.lock()) asio::post(s->executor(), [s] { s->endStream(); });
}

}  // namespace

void CloudServer::Impl::accept() {
  // Each accepted socket gets a strand of its own, which becomes its session's executor. The
  // callback calls accept again, so one accept is pending at a time.
  acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
    // Returning without another accept ends the loop once stop has closed the acceptor.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors and the like: wait a little rather than spin.
      acceptRetry->expires_after(std::chrono::milliseconds(50));
      acceptRetry->async_wait([this](beast::error_code tec) {
        if (!tec && acceptor->is_open()) accept();
      });
      return;
    }
    beast::error_code peerError;
    // Fails when the peer has already gone; such connections share the "?" entry in the count per
    // address.
    auto peer = s.remote_endpoint(peerError);
    std::string address = peerError ? std::string("?") : peer.address().to_string();
    std::shared_ptr<Session> evict;
    const bool admitted = admit(address, evict);
    // Outside admit, so the mutex is no longer held when this reference is dropped.
    if (evict) evict->evictIfIdle();
    if (admitted) {
      s.set_option(tcp::no_delay(true), peerError);
      auto session = std::make_shared<Session>(*this, std::move(s), address);
      add(session.get(), session);
      session->start();
    } else {
      s.close(peerError);
    }
    accept();
  });
}

CloudServer::CloudServer(HttpHandler handler, bool logRequests, ServerLimits limits,
                         HttpStreamHandler streams)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->streams = std::move(streams);
  impl_->logRequests = logRequests;
  impl_->limits = limits;
}

// To be called before start, because the workers read the observer without a lock.
void CloudServer::observe(RequestObserver observer) {
  impl_->observer = std::move(observer);
}

CloudServer::~CloudServer() {
  stop();
}

// Binds without serving yet: clients that connect before start wait in the system's queue. On
// failure error() holds the reason and the acceptor is cleared, so listen may be tried again.
bool CloudServer::listen(const std::string& host, int port) {
  Impl& s = *impl_;
  if (!s.threads.empty() || s.acceptor) return false;
  if (port < 0 || port > 65535) {
    s.error = "invalid port " + std::to_string(port);
    return false;
  }
  beast::error_code ec;
  tcp::endpoint endpoint;
  // make_address takes numeric addresses and looks up no names, so "localhost" is mapped by hand.
  auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    s.error = "invalid address " + host;
    return false;
  }
  endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
  s.acceptor.emplace(s.ioc);
  // SO_REUSEADDR only lets a restart bind past old TIME_WAIT sockets; without SO_REUSEPORT a
  // second listener on the same port is refused.
  if (!s.acceptor->open(endpoint.protocol(), ec))
    s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    s.error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    s.acceptor.reset();
    return false;
  }
  s.host = host;
  // Read back from the socket because port 0 lets the system choose one.
  s.port = s.acceptor->local_endpoint().port();
  s.base = "http://" + host + ":" + std::to_string(s.port);
  return true;
}

bool CloudServer::start(const std::string& host, int port) {
  Impl& s = *impl_;
  if (!s.threads.empty()) return false;
  // After an earlier listen, host and port are ignored here.
  if (!s.acceptor && !listen(host, port)) return false;
  s.stopping = false;
  s.acceptRetry.emplace(s.acceptor->get_executor());
  s.work.emplace(s.ioc.get_executor());
  // A limit of zero or less still gives one thread, here and for the I/O threads below.
  s.workers.emplace(static_cast<size_t>(std::max(1, s.limits.workerThreads)));
  s.accept();
  for (int i = 0; i < std::max(1, s.limits.ioThreads); ++i)
    s.threads.emplace_back([&s] { s.ioc.run(); });
  return true;
}

int CloudServer::port() const {
  return impl_->port;
}

std::string CloudServer::baseUrl() const {
  return impl_->base;
}

std::string CloudServer::error() const {
  return impl_->error;
}

// Includes connections already closed whose last callback has not finished.
size_t CloudServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->live.size();
}

void CloudServer::stop() {
  Impl& s = *impl_;
  if (s.threads.empty()) return;
  // Set before the sessions are told, so that one finishing its answer meanwhile does not wait for
  // another request.
  s.stopping = true;
  asio::post(s.acceptor->get_executor(), [&s] {
    beast::error_code ec;
    s.acceptor->close(ec);
    s.acceptRetry->cancel();
  });
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [raw, weak] : s.live)
      if (auto p = weak.lock()) sessions.push_back(std::move(p));
  }
  for (auto& p : sessions) p->stopWhenIdle();
  // These references would keep the sessions alive, and live could not become empty before the
  // grace time ran out.
  sessions.clear();
  {
    std::unique_lock lock(s.mutex);
    s.drained.wait_for(lock, s.limits.stopGrace, [&s] { return s.live.empty(); });
  }
  // Whatever is still open after the grace time is cut.
  s.work.reset();
  // Makes run return even with operations still pending.
  s.ioc.stop();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  // Joined after the I/O threads, which are what post requests to the pool. A handler still
  // running is waited for, beyond the grace time if need be.
  s.workers->join();
  s.workers.reset();
}

}  // namespace pobo::cloud
