#pragma once
// A texture: a resource name, or encoded picture bytes (PNG, JPEG) such as a downloaded
// avatar. Setting pixels bumps the version so a renderer knows to reload.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Component.h"

namespace pobo {

class RawImage : public Behaviour<RawImage> {
 public:
  std::string texture;
  Color color{255, 255, 255, 255};
  void setEncoded(std::vector<uint8_t> bytes) {
    encoded_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    ++version_;
  }
  std::shared_ptr<const std::vector<uint8_t>> encoded() const { return encoded_; }
  uint64_t version() const { return version_; }
  void configure(const ComponentConfig& cfg) override;

 private:
  std::shared_ptr<const std::vector<uint8_t>> encoded_;
  uint64_t version_ = 0;
};

}  // namespace pobo
