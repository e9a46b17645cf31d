/*
 * Draws a tournament's stage from a seed, one random kind and position per object, and writes it
 * out as JSON.
 */
#include "cloud/backend/StageGenerator.h"

#include <random>

namespace pobo::cloud::backend {

std::vector<StageObject> drawStage(uint64_t seed, int count) {
  std::mt19937_64 engine(seed);
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<float> x(kStageMinX, kStageMaxX);
  std::vector<StageObject> stage;
  stage.reserve(static_cast<size_t>(count));
  int spikeInterval = 0;
  for (int i = 0; i < count; ++i) {
    int r = kind(engine);
    // It is 1 for the first object and for the one right after a spike, so a drawn 1 becomes a
    // platform there.
    spikeInterval += 1;
    StageObject o;
    if (r == 2) {
      o.item = "breakPlatform";
    } else if (r == 1 && spikeInterval > 1) {
      o.item = "spikes";
      spikeInterval = 0;
    } else {
      o.item = "platform";
    }
    o.coordinate = x(engine);
    stage.push_back(o);
  }
  return stage;
}

std::string stageJson(const std::vector<StageObject>& stage) {
  return json_fields::Writer::write(stage).dump();
}

}  // namespace pobo::cloud::backend
