#pragma once
// Rows of the history and friends screens. Each row fills itself, when it starts, from the
// list entry whose position is the number of rows registered before it, then registers
// itself. Main thread.
#include <cstdint>
#include <string>

#include "platform/routine/Routine.h"
#include "platform/scene/Component.h"

namespace pobo {

class RawImage;
class Text;

class HistoryScript : public Behaviour<HistoryScript> {
 public:
  Text* txt = nullptr;
  void configure(const ComponentConfig& cfg) override;
  void start() override;
};

class InvitesChild : public Behaviour<InvitesChild> {
 public:
  Text* name = nullptr;
  Text* indexText = nullptr;
  RawImage* avatar = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  // Shows the picture at the address in `image`; on an error the log gets its text and the
  // image stays as it was.
  Routine SetImage(std::string URLstring, RawImage* image);
  int32_t rowIndex() const { return index; }

 private:
  void findParts();
  int32_t index = 0;
};

}  // namespace pobo
