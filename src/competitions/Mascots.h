#pragma once
// The pictures a leaderboard row shows for a player without a photo. One in the scene.
#include <string>
#include <vector>

#include "platform/scene/Component.h"

namespace pobo {

class Mascots : public Behaviour<Mascots> {
 public:
  std::vector<std::string> images;  // resource names, set in the scene

  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
