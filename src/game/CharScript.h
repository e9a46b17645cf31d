#pragma once
// A card of the character shop. The card that stands in the middle of the screen is the
// selection: it grows, and the shop's captions say what the select control will do with it.
// CharRow slides the row of cards one card at a time. Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class CharScript : public Behaviour<CharScript> {
 public:
  static constexpr std::array<const char*, 8> names = {"pobo",  "lola", "rick",  "nina",
                                                       "bucky", "jaja", "kinko", "ice"};
  static constexpr std::array<int32_t, 8> prices = {0, 500, 2000, 5000, 8500, 12000, 16000, 22000};

  // The table's index of a character id, or -1.
  static int indexOf(const std::string& id);
  // The id a card tag names (any letter case), or "" when it names no character.
  static std::string idOfTag(const std::string& tag);

  std::string id;
  int32_t price = 0;
  std::string blank;
  std::string diamond;

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void update() override;
};

// The row of cards: `previous` and `next` slide it one card step, so the neighbouring card
// comes to the middle. The row never goes past the first or the last card.
class CharRow : public Behaviour<CharRow> {
 public:
  float step = 260;  // design units between two cards
  float speed = 12;  // fraction of the remaining way covered per second, times 1/12
  int index = 0;     // the card aimed at
  int count = 8;

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void update() override;
  void previous();
  void next();
  // Jumps to card i at once (the shop opening at the equipped character).
  void jumpTo(int i);
};

}  // namespace pobo
