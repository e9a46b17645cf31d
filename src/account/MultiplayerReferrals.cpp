// Referrals: a new player enters a code; the code's owner is paid for each player who signed
// up with it, once, when the owner next opens the invite list. Completions run on workers and
// hand their results to the main thread through invState, close, close2 and messageToast.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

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

// Takes no lock itself; callers passing `used` hold listsMutex.
bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The invitee lookups of one check: how many there are and how many have answered.
std::atomic<int32_t> completedCount{0};
// Only numbers the invitees for the log; completedCount is the one that decides when a check is
// done.
std::atomic<int32_t> childCounter{0};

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

// Refuses an empty code, the player's own code and a missing connection before any query is made.
// The query then looks for a user whose refID equals the lower-cased code.
void Multiplayer::activateCode(const std::string& typed) {
  inviteRefID = lowerTrimmed(typed);
  auto toast = [](const std::string& t) { messageToast = t; };
  if (inviteRefID.empty()) {
    toast("No Invite? Cancel the dialog");
    return;
  }
  // Both sides are normalised the same way, so typing "ABC12 " is still recognised as one's own
  // "abc12".
  if (inviteRefID == lowerTrimmed(FBHolder::refID)) {
    toast("You cannot use your own refferal code");
    return;
  }
  if (!FBHolder::CheckForInternetConnection()) return;
  raiseOverlay();
  // The callback gets its own copies, so the referral is written for the code and account of this
  // press even if the shared fields change before the answer arrives.
  const std::string code = inviteRefID;
  const std::string self = FBHolder::userID;
  const DatabaseReference root = FBHolder::reference;
  root.child("users").orderByChild("refID").equalTo(code).limitToFirst(1).getValue(
      [code, self, root](const ReadResult& r) {
        if (r.failed()) {
          // The dialog stays open so the player can try again.
          Log::error("Referral code query failed: " + r.error);
          messageToast = "Could not check the referral code, please try again";
          // close2 tells how the attempt ended, true only after a referral was written, and close
          // is raised after it so the outcome is already chosen.
          close2 = false;
          close = true;
          return;
        }
        if (!r.snapshot.exists() || r.snapshot.childrenCount() == 0) {
          messageToast = "User not found, ensure the referral code is correct";
          close2 = false;
          close = true;
          return;
        }
        Log::info("Invite Exists");
        for (const DataSnapshot& match : r.snapshot.children()) {
          Log::info("Attempting Ref");
          const std::string name = match.child("name").text();
          const std::string id = match.child("id").text();
          Log::info("Name: " + name);
          // Both writes are needed. The entry under invites/code is what the owner's
          // checkForNewInvites lists, and referredBy is what it then compares with the owner's ID;
          // with the first alone the invitee would be looked up but not accepted.
          root.child("invites").child(code).child(self).child("id").setText(self);
          root.child("users").child(self).child("referredBy").setText(id);
          messageToast = "You were invited by " + name;
        }
        Log::info("Closing Ref Panel");
        close2 = true;
        close = true;
      });
}

// First stage of the invite list: loads the IDs already paid into `used`, then sets invState to
// "check" as the cue for checkForNewInvites. The lists retreived and retreivedUsers are kept, so
// invitees validated earlier in the run need no second lookup.
void Multiplayer::retreiveInvites() {
  if (!(invState == "")) return;
  {
    // The lock ends with this block because the read's callback takes the same mutex.
    std::lock_guard lock(listsMutex);
    invites.clear();
    used.clear();
  }
  inviteReady = false;
  completedCount = 0;
  invState = "";
  raiseOverlay();
  Log::info("Checking for Previous Invites");
  FBHolder::reference.child("users")
      .child(FBHolder::userID)
      .child("invites")
      .getValue([this](const ReadResult& r) {
        // invState is not moved to "check" here: going on without the paid list would make
        // referrals already paid look unpaid.
        if (r.failed()) {
          Log::error("Error retreiving previously used Invites");
          messageToast = "Error loading Invites";
          UI::doneLoading = true;
          return;
        }
        // No stored node means nothing has been paid yet, so the check goes on with `used` empty.
        if (!r.snapshot.exists()) {
          Log::info("You have 0 previously used invites");
          invState = "check";
          return;
        }
        {
          // The list is filled before "check" is raised, so the next stage doesn't see it half
          // loaded.
          std::lock_guard lock(listsMutex);
          for (const DataSnapshot& c : r.snapshot.children()) used.push_back(c.child("id").text());
        }
        invState = "check";
      });
}

// Second stage: lists everyone who entered this player's code and counts in cashCount those not
// yet paid. Invitees known from an earlier check are taken from the cache, the others are looked
// up one by one, and the last answer sets invState to "finalize".
void Multiplayer::checkForNewInvites() {
  {
    std::lock_guard lock(listsMutex);
    Log::info("Total Invites: " + std::to_string(invites.size()));
  }
  invState = "";
  cashCount = 0;
  completedCount = 0;
  childCounter = 0;
  FBHolder::reference.child("invites").child(FBHolder::refID).getValue([this](const ReadResult& r) {
    if (r.failed()) {
      Log::error("Error retreiving Invites");
      // cashCount is still 0 here, so finalizeInvites only ends the loading state and pays
      // nothing.
      invState = "finalize";
      return;
    }
    if (!r.snapshot.exists() || r.snapshot.childrenCount() == 0) {
      Log::info("You have 0 invites");
      invState = "finalize";
      return;
    }
    const auto n = static_cast<int32_t>(r.snapshot.childrenCount());
    Log::info("You have " + std::to_string(n) + " Successful Invites");
    // Every lookup, whatever its answer, counts once; the last one moves the check on.
    auto answered = [n] {
      // The incremented value is kept in a local, so just one caller can see the final number.
      // With n = 3, one cached invitee and two lookups get 1, 2 and 3 in some order, and whoever
      // gets 3 finishes the check.
      const int32_t done = ++completedCount;
      Log::info("Count: " + std::to_string(done));
      if (done == n) {
        inviteReady = true;
        invState = "finalize";
        Log::info("Proceed to Finalize");
      }
    };
    for (const DataSnapshot& child : r.snapshot.children()) {
      const std::string id = child.child("id").text();
      const int32_t counter = ++childCounter;
      Log::info("Child: " + std::to_string(counter) + " / " + std::to_string(n));
      bool known = false;
      {
        std::lock_guard lock(listsMutex);
        // retreived and retreivedUsers run in parallel: both are appended under one lock, so a
        // position in the first is valid in the second.
        auto at = std::find(retreived.begin(), retreived.end(), id);
        known = at != retreived.end();
        if (known) {
          Log::info("User Previously Retreived");
          // A reference, so a "yes" set below also stays in the cached row.
          User& row = retreivedUsers[static_cast<size_t>(at - retreived.begin())];
          if (contains(used, id)) {
            Log::info("User Has been cashed");
            row.email = "yes";
          } else {
            ++cashCount;
            Log::info("User Hasnt been cashed");
          }
          invites.push_back(row);
        }
      }
      if (known) {
        answered();
        continue;
      }
      Log::info("Fetching new user " + std::to_string(counter));
      // The callback may run after this loop has moved on, so id, counter and answered are
      // captured by value.
      FBHolder::reference.child("users").child(id).getValue(
          [this, id, counter, answered](const ReadResult& u) {
            if (u.failed()) {
              Log::error("Error Retreiving user");
            } else if (!u.snapshot.exists()) {
              Log::info("No User ID found!");
            } else {
              Log::info("User " + std::to_string(counter) + " found!");
              const DataSnapshot& rec = u.snapshot;
              const nlohmann::json& by = rec.child("referredBy").value();
              const nlohmann::json& nm = rec.child("name").value();
              // Absent fields are accepted and read as text later; a value of another type, such
              // as a number in referredBy, rejects the invitee.
              if ((!by.is_null() && !by.is_string()) || (!nm.is_null() && !nm.is_string())) {
                Log::error("Error Parsing invite data");
              } else {
                const std::string name = rec.child("name").text();
                Log::info("Retreived New User: " + name);
                // An entry under the code is not enough: the invitee's own record must name this
                // player. One that doesn't is not cached, so the next check looks it up again.
                if (rec.child("referredBy").text() == FBHolder::userID) {
                  Log::info("Invite Validated");
                  User row(id, name, "no", rec.child("photoUrl").text(), 0);
                  // Several lookups can finish at once on workers; the lock keeps the three lists
                  // in step and the `used` test consistent.
                  std::lock_guard lock(listsMutex);
                  if (contains(used, id)) {
                    Log::info("User " + name + " Has been cashed");
                    row.email = "yes";
                  } else {
                    ++cashCount;
                    Log::info("User " + name + " Hasnt been cashed");
                  }
                  retreived.push_back(id);
                  invites.push_back(row);
                  retreivedUsers.push_back(row);
                }
              }
            }
            // Reached on every branch, failures included. If a failed lookup did not count,
            // completedCount would stop short of n and "finalize" would not be raised.
            answered();
          });
    }
  });
}

// Last stage: ends the loading state before any early return, then marks the unpaid rows and pays
// for them in one sum.
void Multiplayer::finalizeInvites() {
  invState = "";
  UI::doneLoading = true;
  const int32_t count = cashCount;
  Log::info(std::to_string(count) + " invites yet to be awarded");
  if (count < 1) return;
  DatabaseReference paid =
      FBHolder::reference.child("users").child(FBHolder::userID).child("invites");
  FBHolder* fb = FBHolder::current();
  if (!fb) return;  // nothing to pay through: the referrals stay unpaid for the next check
  {
    std::lock_guard lock(listsMutex);
    for (const User& row : invites) {
      if (contains(used, row.id)) continue;
      // Written to the same node retreiveInvites reads, so later runs find the referral as paid.
      paid.child(row.id).child("id").setText(row.id);
      used.push_back(row.id);  // a second check in this run pays it no more
    }
  }
  // One payment covers the whole batch: with a count of 3 it is three times inviteReward, labelled
  // " for 3 referrals". Clearing cashCount afterwards keeps a repeated call from paying again.
  fb->payReferrals(inviteReward * count, " for " + std::to_string(count) + " referrals");
  cashCount = 0;
}

}  // namespace pobo
