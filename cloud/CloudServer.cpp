#include "cloud/CloudServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/log/Log.h"

namespace pobo::cloud {

struct CloudServer::Impl {
  HttpHandler handler;
  bool logRequests;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> finished{false};
  std::string host;
  int port = -1;

  void serve(const httplib::Request& req, httplib::Response& res) {
    HttpRequest r;
    r.method = req.method;
    // The raw target keeps the percent-encoding of keys exactly as the client sent it.
    r.url = "http://" + host + ":" + std::to_string(port) + req.target;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    HttpResponse out = handler(r);
    res.status = out.status ? out.status : 500;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : out.headers) {
      if (headerNameEquals(k, "Content-Type"))
        type = v;
      else
        res.set_header(k, v);
    }
    if (!out.body.empty()) res.set_content(out.body, type);
    if (logRequests) Log::info(req.method + " " + req.path + " " + std::to_string(res.status));
  }
};

CloudServer::CloudServer(HttpHandler handler, bool logRequests) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->logRequests = logRequests;
  impl_->server.set_keep_alive_max_count(1000);
  impl_->server.set_payload_max_length(64u << 20);
  impl_->server.set_tcp_nodelay(true);
  auto route = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res);
  };
  impl_->server.Get(".*", route);
  impl_->server.Put(".*", route);
  impl_->server.Patch(".*", route);
  impl_->server.Post(".*", route);
  impl_->server.Delete(".*", route);
  impl_->server.Options(".*", route);
}

CloudServer::~CloudServer() {
  stop();
}

bool CloudServer::start(const std::string& host, int port) {
  if (impl_->thread.joinable()) return false;
  impl_->host = host;
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(host);
  } else {
    impl_->port = impl_->server.bind_to_port(host, port) ? port : -1;
  }
  if (impl_->port <= 0) return false;
  impl_->finished = false;
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->finished = true;
  });
  return true;
}

int CloudServer::port() const {
  return impl_->port;
}

std::string CloudServer::baseUrl() const {
  return "http://" + impl_->host + ":" + std::to_string(impl_->port);
}

void CloudServer::stop() {
  if (!impl_->thread.joinable()) return;
  // stop() only acts on a running loop: wait until the thread has entered it (or left).
  while (!impl_->server.is_running() && !impl_->finished)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace pobo::cloud
