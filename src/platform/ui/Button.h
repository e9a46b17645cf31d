#pragma once
// A control with click listeners. The scene file names the operations a click calls
// ("onClick"), with an optional argument ("arg"); code adds listeners with addListener.
#include <functional>
#include <string>
#include <vector>

#include "platform/scene/Component.h"

namespace pobo {

class Button : public Behaviour<Button> {
 public:
  bool interactable = true;
  void addListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void removeAllListeners() {
    listeners_.clear();
    operations_.clear();
  }
  // Runs the scene's operations, then the listeners, in the order they were added.
  void click();
  const std::vector<std::string>& operations() const { return operations_; }
  void configure(const ComponentConfig& cfg) override;

 private:
  std::vector<std::string> operations_;
  std::string arg_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace pobo
