// Referrals: a new player enters a code; the code's owner is paid for each player who signed
// up with it, once, when the owner next opens the invite list. Completions run on workers and
// hand their results to the main thread through invState, close, close2 and messageToast.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/ui/InputField.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// Cuts white space from both ends, then lower-cases, so "  AbC9 " becomes "abc9". The second loop
// stops at b, so a string of nothing but spaces gives an empty result. The unsigned char casts
// matter: isspace and tolower are undefined for negative char values, which bytes above 127 can
// be.
std::string lowerTrimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out = s.substr(b, e - b);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The invitee lookups of one check: how many there are and how many have answered.
std::atomic<int32_t> completedCount{0};

// Marks loading as unfinished before the loader panel is shown. The failed read in retreiveInvites
// and finalizeInvites set doneLoading back to true.
void raiseOverlay() {
  UI::doneLoading = false;
  if (UI* ui = Multiplayer::ui)
    if (ui->loaderPanel) ui->loaderPanel->setActive(true);
}

}  // namespace

// A missing screen or field counts as empty text, which activateCode answers with its own toast.
void Multiplayer::activateInvite() {
  activateCode(ui && ui->inviteText ? ui->inviteText->text : std::string());
}

void Multiplayer::activateCode(const std::string& typed) {
  inviteRefID = lowerTrimmed(typed);
  auto toast = [](const std::string& t) { messageToast = t; };
  if (inviteRefID.empty()) {
    toast("No Invite? Cancel the dialog");
    return;
  }
  if (inviteRefID == lowerTrimmed(FBHolder::refID)) {
    toast("You cannot use your own refferal code");
    return;
  }
  if (!FBHolder::CheckForInternetConnection()) return;
  raiseOverlay();
  // The backend finds the code's owner and links this player to them (the last code entered
  // names the inviter); the answer closes the dialog.
  EconomyClient::ask("referral", {{"code", inviteRefID}}, [](const EconomyAnswer& a) {
    if (a.ok()) {
      Log::info("Invite Exists");
      Log::info("Closing Ref Panel");
      messageToast = a.message;  // "You were invited by " and the owner's name
      close2 = true;
      close = true;
      return;
    }
    // The dialog stays open so the player can try again.
    if (a.unanswered()) {
      Log::error("Referral code not checked: no answer from the backend");
      messageToast = "Could not check the referral code, please try again";
    } else {
      messageToast = a.message;
    }
    close2 = false;
    close = true;
  });
}

void Multiplayer::retreiveInvites() {
  if (!(invState == "")) return;
  {
    std::lock_guard lock(listsMutex);
    invites.clear();
    used.clear();
  }
  inviteReady = false;
  completedCount = 0;
  invState = "";
  raiseOverlay();
  Log::info("Checking for Previous Invites");
  // The backend pays every referral not paid yet (one payout per invitee, whoever they name
  // later) in the same step that marks it, and lists each invitee's name and picture.
  EconomyClient::ask("invites", {}, [self = gameObject().ref()](const EconomyAnswer& a) {
    Multiplayer* mp = self ? self->getComponent<Multiplayer>() : nullptr;
    if (!mp) return;
    if (!a.ok()) {
      Log::error("Error retreiving previously used Invites");
      messageToast = "Error loading Invites";
      UI::doneLoading = true;
      return;
    }
    const nlohmann::json rows = a.body.value("invitees", nlohmann::json::array());
    Log::info("You have " + std::to_string(rows.size()) + " Successful Invites");
    {
      std::lock_guard lock(listsMutex);
      for (const auto& r : rows) {
        if (!r.is_object()) continue;
        // Paid by this very opening: not cashed before it.
        const bool paid = r.value("paid", false) && !r.value("paidNow", false);
        User row(r.value("id", ""), r.value("name", ""), paid ? "yes" : "no",
                 r.value("photoUrl", ""), 0);
        invites.push_back(row);
        if (paid) mp->used.push_back(row.id);
      }
    }
    inviteReady = true;
    Log::info("Proceed to Finalize");
    mp->finalizeInvites();
    const int32_t count = a.body.value("paid", 0);
    const int32_t amount = a.body.value("amount", 0);
    Log::info(std::to_string(count) + " invites awarded");
    // Credited already: the award panel shows it.
    if (count > 0 && amount > 0)
      if (FBHolder* fb = FBHolder::current())
        fb->payReferrals(amount, " for " + std::to_string(count) + " referrals");
  });
}

void Multiplayer::checkForNewInvites() {
  // The backend checks the invitees (retreiveInvites): nothing is looked up here.
  invState = "finalize";
}

void Multiplayer::finalizeInvites() {
  invState = "";
  UI::doneLoading = true;
  cashCount = 0;
}

}  // namespace pobo
