#pragma once
// The three-button page selector of the tournament browser. Main thread only.
#include <cstdint>

#include "platform/scene/Component.h"

namespace pobo {

class GameObject;
class Text;

class PaginationScript : public Behaviour<PaginationScript> {
 public:
  Text *firstText = nullptr, *secText = nullptr, *thirdText = nullptr;
  Text *firstHilText = nullptr, *secHilText = nullptr, *thirdHilText = nullptr;
  GameObject *firstHighlight = nullptr, *secHighlight = nullptr, *thirdHighlight = nullptr;
  GameObject *paginationPanel = nullptr, *thirdPage = nullptr;
  int32_t curPage = 1;
  int32_t totalPages = 1;

  void configure(const ComponentConfig& cfg) override;

  // Labels and highlights the buttons for page `cur` of `total`, then shows that page.
  void sort(int cur, int total);
  void goToNextPage();
  void goToPrevPage();
  void goToLeftPage();
  void goToMiddlePage();
  void goToRightPage();

 private:
  void goToLabelled(const Text* label);
};

}  // namespace pobo
