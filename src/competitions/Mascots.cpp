/*
 * Reads the mascot pictures from the scene configuration and throws SceneError when there are
 * none.
 */
#include "competitions/Mascots.h"

#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"

namespace pobo {

void Mascots::configure(const ComponentConfig& cfg) {
  images = cfg.texts("images");
  if (images.empty()) throw SceneError("Mascots needs at least one image");
}

}  // namespace pobo
