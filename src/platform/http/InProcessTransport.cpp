#include "platform/http/InProcessTransport.h"

#include <exception>

namespace pobo {

InProcessTransport::InProcessTransport(HttpHandler handler, int threads)
    : handler_(std::move(handler)), pool_(threads) {}

InProcessTransport::~InProcessTransport() {
  pool_.waitIdle();
}

void InProcessTransport::send(HttpRequest request, HttpDone done, Executor deliver) {
  pool_.submit([this, request = std::move(request), done = std::move(done),
                deliver = std::move(deliver)]() mutable {
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      response = HttpResponse{};
      response.error = std::string("Request handler failed: ") + e.what();
    }
    deliver([done = std::move(done), response = std::move(response)]() mutable {
      done(std::move(response));
    });
  });
}

}  // namespace pobo
