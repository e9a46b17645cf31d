#pragma once
// The cloud database over its REST protocol: GET/PUT of "<address>/<path>.json", the ID token
// as "auth=", "print=silent" on plain writes, JSON-encoded query values, ETag conditional
// writes for transactions. Works the same over the network and the in-process transport.
//
// Threads: any thread may issue operations. Completions and transaction bodies run on the
// `completions` executor (worker threads). Operations are started in the order they were
// issued; a write or transaction waits until everything issued before it has finished, and
// nothing issued after it starts before it ends. Reads between writes run side by side.
// A listener streams over its own connection, outside that order.
// Nothing logged here carries the address's query, the token or a body.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/HttpClient.h"
#include "platform/services/CloudDatabase.h"
#include "platform/services/TokenProvider.h"

namespace pobo {

struct RestDatabaseOptions {
  std::string address;  // "https://<name>.firebaseio.com", may carry a path and a query
  std::shared_ptr<HttpClient> transport;
  TokenProvider token;  // empty: requests go without a token
  // Asked once per request when the service refuses its token (401 other than "Permission
  // denied"); the request is then sent again with the fresh token. Empty: no retry.
  TokenRefresher refreshToken;
  Executor completions;  // empty: the process-wide worker pool
  int timeoutMs = 15000;
  // Transaction attempts. More than the hosted SDK's 25: with the pauses below a try is cheap
  // for the node, and a board entry given up on is lost (the game never repeats an upload).
  int maxTries = 50;
  // After a 412 a transaction waits a random time before it reads the node again and reruns
  // its body: half to all of a limit that starts at backoffFirstMs and doubles with each
  // collision up to backoffMaxMs. Without it many writers on one node collide on almost
  // every try.
  // 0: rerun at once on the 412's value.
  int backoffFirstMs = 4;
  int backoffMaxMs = 1024;
  // Streams (listen): a dropped stream is opened again after a random half to all of a wait
  // that starts at streamRetryFirstMs and doubles with each failure in a row up to
  // streamRetryMaxMs. A stream that hears nothing (not even a keep-alive) for streamIdleMs
  // counts as dropped.
  int streamRetryFirstMs = 250;
  int streamRetryMaxMs = 15000;
  int streamIdleMs = 90000;
};

class RestDatabase : public CloudDatabase {
 public:
  static std::shared_ptr<RestDatabase> create(RestDatabaseOptions options);

  void read(const std::vector<std::string>& keys, const QuerySpec* query, ReadDone done) override;
  void write(const std::vector<std::string>& keys, std::string json, WriteDone done) override;
  void update(const std::vector<std::string>& keys, std::string json, WriteDone done) override;
  void transaction(const std::vector<std::string>& keys, TransactionBody body,
                   TransactionDone done) override;
  void complete(std::function<void()> fn) override;
  void whenDone(std::function<void()> fn) override;
  // GET <node>.json with "Accept: text/event-stream", held open; follows 307 redirects.
  std::shared_ptr<DatabaseListener> listen(const std::vector<std::string>& keys,
                                           StreamEventDone onEvent, StreamEnd onEnd) override;

  // The request address of a node with extra query parameters (already encoded), without
  // the token. Exposed for tests.
  std::string nodeUrl(const std::vector<std::string>& keys, const std::string& params) const;

 private:
  explicit RestDatabase(RestDatabaseOptions options);

  using Finished = std::function<void()>;
  using Start = std::function<void(Finished)>;
  struct Op {
    bool exclusive;
    Start start;
  };
  void enqueue(bool exclusive, Start start);
  void pump();
  void opFinished(bool exclusive);

  // Sends one request with the current token; the answer is handed over on a worker.
  void exchange(std::string method, const std::vector<std::string>& keys, std::string params,
                HttpHeaders headers, std::string body, HttpDone done);

  struct TransactionState;
  // Reads the node with its ETag, then runs the first or next attempt.
  void fetchAndAttempt(std::shared_ptr<TransactionState> t);
  void attempt(std::shared_ptr<TransactionState> t);
  // A plain write (PUT or PATCH) sent silently, in issue order.
  void send(const char* method, const std::vector<std::string>& keys, std::string json,
            WriteDone done);
  bool backoffOn() const;
  void retryLater(std::shared_ptr<TransactionState> t);

  struct Listening;

  RestDatabaseOptions options_;
  std::string base_;        // address without query and trailing '/'
  std::string baseParams_;  // the address's own query, "" or "a=b&"
  std::mutex mutex_;
  std::deque<Op> waiting_;
  int sharedRunning_ = 0;
  bool exclusiveRunning_ = false;
};

// Text of an error answer: the "error" field of a JSON body, else "HTTP <status>".
std::string databaseErrorText(const HttpResponse& response);

}  // namespace pobo
