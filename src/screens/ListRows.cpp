/*
 * Fills the rows of two lists as their objects start. A row has no index handed to it: it takes
 * the size of the registry in GameCode as its position, reads that entry under
 * Multiplayer::listsMutex and then adds itself to the registry. The rows must therefore start in
 * list order, and the registry must be empty before a list is built anew, or the new rows read the
 * wrong entries.
 */
#include "screens/ListRows.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "account/Multiplayer.h"
#include "competitions/ListViewScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"

namespace pobo {

namespace {

// True for an empty string too. The parameter is unsigned char because isspace is undefined for
// negative values, which bytes above 0x7F would be as plain char on many platforms.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

// The parts are checked on the template at load and found again on each copy as it starts
// (a copy's fields would still point into the template).
void HistoryScript::configure(const ComponentConfig&) {
  txt = requiredPart<Text>(gameObject(), "txt");
}

void HistoryScript::start() {
  txt = requiredPart<Text>(gameObject(), "txt");
  auto& items = GameCode::historyItems;
  {
    // Held over both the size check and the reads, so the lists cannot change between them. With
    // two rows registered, this one reads transactions[2].
    std::lock_guard lock(Multiplayer::listsMutex);
    if (items.size() < Multiplayer::transactions.size()) {
      // A row beyond the end of the list keeps the text it was created with.
      txt->text = Multiplayer::transactions[items.size()];
      // A withdrawal's status, in the player's language.
      const std::string status = items.size() < Multiplayer::transactionStatuses.size()
                                     ? Multiplayer::transactionStatuses[items.size()]
                                     : std::string();
      // A status that is none of these three is shown as it came.
      const std::string& shown = status == "pending"   ? Strings::withdrawalPendingText
                                 : status == "paid"    ? Strings::withdrawalPaidText
                                 : status == "refused" ? Strings::withdrawalRefusedText
                                                       : status;
      if (!shown.empty()) txt->text += "\n" + shown;
    }
  }
  // Registers even when no entry was found, because the next row counts on the size having grown
  // by one.
  items.emplace_back(&gameObject());
}

void InvitesChild::configure(const ComponentConfig&) {
  findParts();
}

// Runs for the template and again for each copy, so both fail in the same way when a part is
// missing.
void InvitesChild::findParts() {
  name = requiredPart<Text>(gameObject(), "name");
  indexText = requiredPart<Text>(gameObject(), "indexText");
  avatar = requiredPart<RawImage>(gameObject(), "avatar");
}

void InvitesChild::start() {
  findParts();
  auto& items = GameCode::inviteItems;
  index = static_cast<int32_t>(items.size());
  Log::info("Index " + std::to_string(index));
  // Copied out so that the lock is released before the captions are set and the picture routine is
  // started.
  std::optional<User> entry;
  {
    std::lock_guard lock(Multiplayer::listsMutex);
    if (static_cast<size_t>(index) < Multiplayer::invites.size())
      entry = Multiplayer::invites[static_cast<size_t>(index)];
  }
  if (entry) {
    name->text = entry->name;
    // Without an address the avatar keeps the picture from the template.
    if (!blank(entry->photoUrl)) startRoutine(SetImage(entry->photoUrl, avatar));
  }
  // The player counts from 1: the row with index 0 shows "1".
  indexText->text = std::to_string(index + 1);
  items.emplace_back(&gameObject());
}

Routine InvitesChild::SetImage(std::string URLstring, RawImage* image) {
  return ListViewScript::SetImage(std::move(URLstring), image);
}

}  // namespace pobo
