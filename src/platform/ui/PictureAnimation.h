#pragma once
// Picture animations by name: each a list of frames (resource names) shown on the object's
// Image at fps. play(name) starts one from its first frame and remembers it.
#include <map>
#include <string>
#include <vector>

#include "platform/scene/Component.h"

namespace pobo {

class PictureAnimation : public Behaviour<PictureAnimation> {
 public:
  std::map<std::string, std::vector<std::string>> clips;
  float fps = 12;
  bool loop = false;

  void play(const std::string& name);
  const std::string& lastPlayed() const { return lastPlayed_; }
  int playCount() const { return playCount_; }
  bool isPlaying() const { return playing_; }
  void update() override;
  void configure(const ComponentConfig& cfg) override;

 private:
  std::string lastPlayed_;
  int playCount_ = 0;
  bool playing_ = false;
  float startedAt_ = 0;
};

}  // namespace pobo
