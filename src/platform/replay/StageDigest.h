#pragma once
// SHA-256 over what a game put on its stage, in order: each object's kind, place and the frame
// it came in. Two games with the same digest dealt the same stage.
#include <cstdint>
#include <memory>
#include <string>

namespace pobo {

class StageDigest {
 public:
  StageDigest();
  ~StageDigest();
  StageDigest(const StageDigest&) = delete;
  StageDigest& operator=(const StageDigest&) = delete;
  void reset();
  void add(const std::string& kind, float x, float y, uint64_t frame);
  // Lower-case hex of the digest so far (the running state is kept).
  std::string hex() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo
