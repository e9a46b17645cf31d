// The ledger for the history screen and the owned characters for the shop.
#include <algorithm>
#include <atomic>

#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "screens/UI.h"

namespace pobo {

namespace {
// Tells the answer of the latest load from one a newer load has made stale.
std::atomic<uint64_t> historyGeneration{0};
std::atomic<uint64_t> charactersGeneration{0};
}  // namespace

std::vector<std::string> Multiplayer::historyLines(const DataSnapshot& ledger) {
  std::vector<std::string> lines;
  for (const DataSnapshot& e : ledger.children())
    lines.push_back("Date: " + e.child("date").text() + "\nTxn: " + e.child("info").text());
  // Children come in key order; the greatest key is normally the newest entry.
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Multiplayer::historyStatuses(const DataSnapshot& ledger,
                                                      const DataSnapshot& statuses) {
  std::vector<std::string> out;
  for (const DataSnapshot& e : ledger.children()) out.push_back(statuses.child(e.key()).text());
  std::reverse(out.begin(), out.end());
  return out;
}

void Multiplayer::retreiveHistory() {
  {
    std::lock_guard lock(listsMutex);
    transactions.clear();
    transactionStatuses.clear();
  }
  transactionReady = false;
  const uint64_t generation = ++historyGeneration;
  // The ledger and each withdrawal's status, in one read of the record.
  FBHolder::reference.child("users")
      .child(FBHolder::userID)
      .getValue([generation](const ReadResult& r) {
        if (generation != historyGeneration) return;
        if (r.failed()) {
          Log::error("Error retreiving Transaction List");
          UI::doneLoading = true;
          return;
        }
        const DataSnapshot ledger = r.snapshot.child("transactions");
        const bool none = !ledger.exists() || ledger.childrenCount() == 0;
        std::vector<std::string> lines, statuses;
        if (none) {
          lines.push_back("No Transaction History");
          statuses.emplace_back();
        } else {
          Log::info("There are " + std::to_string(ledger.childrenCount()) +
                    " previous Transactions");
          lines = historyLines(ledger);
          statuses = historyStatuses(ledger, r.snapshot.child("withdrawalStatus"));
        }
        {
          std::lock_guard lock(listsMutex);
          transactions = std::move(lines);
          transactionStatuses = std::move(statuses);
        }
        // Logged before the flag goes up: whoever waits on the flag finds the line written.
        if (!none) Log::info("Transaction List ready to proceed");
        transactionReady = true;
        UI::doneLoading = true;
        if (none) messageToast = "No Transactions";
      });
}

void Multiplayer::retreiveCharacters() {
  UI::doneLoading = false;
  if (ui && ui->loaderPanel) ui->loaderPanel->setActive(true);
  const uint64_t generation = ++charactersGeneration;
  FBHolder::reference.child("users")
      .child(FBHolder::userID)
      .child("char")
      .getValue([generation](const ReadResult& r) {
        if (generation != charactersGeneration) return;
        if (r.failed()) {
          Log::error("Error retreiving Characters List");
          UI::doneLoading = true;
          return;
        }
        if (!r.snapshot.exists() || r.snapshot.childrenCount() == 0) {
          Log::info("No Unlocked Characters");
          UI::doneLoading = true;
          return;
        }
        Log::info("There are " + std::to_string(r.snapshot.childrenCount()) +
                  " Unlocked Characters");
        std::vector<std::string> ids;
        for (const DataSnapshot& c : r.snapshot.children()) {
          const std::string id = c.child("id").text();
          if (!id.empty()) ids.push_back(id);
        }
        // The shop reads GameCode::characters every frame: the list goes over in the main
        // thread's next step, which also ends the overlay.
        std::lock_guard lock(charactersMutex);
        loadedCharacters = std::move(ids);
      });
}

void Multiplayer::takeLoadedCharacters() {
  std::optional<std::vector<std::string>> ids;
  {
    std::lock_guard lock(charactersMutex);
    ids.swap(loadedCharacters);
  }
  if (!ids) return;
  GameCode::characters = std::move(*ids);
  // The default character is always owned, also by a record written before it was listed.
  if (std::find(GameCode::characters.begin(), GameCode::characters.end(), "pobo") ==
      GameCode::characters.end())
    GameCode::characters.insert(GameCode::characters.begin(), "pobo");
  UI::doneLoading = true;
}

}  // namespace pobo
