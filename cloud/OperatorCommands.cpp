#include "cloud/OperatorCommands.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cloud/Tree.h"
#include "platform/text/Utf8.h"

namespace pobo::cloud {

namespace {

constexpr double kMaxPendingCash = 1e7;  // far above any prize; keeps the game's reads finite

OperatorResult refused(std::string why) {
  return {1, "", std::move(why)};
}

// A UTC date key "yyyy-MM-dd" as the game writes it.
bool dateKey(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::string textOf(const Json& node, const char* key) {
  if (!node.is_object() || !node.contains(key)) return "";
  const Json& v = node[key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// A request as the game wrote it: an object with its "status".
bool isRequest(const Json& node) {
  return node.is_object() && node.contains("status");
}

void listDate(std::ostringstream& out, const std::string& date, const Json& requests, int& count,
              int& pending) {
  if (!requests.is_object()) return;
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    if (!isRequest(*it)) continue;
    const std::string status = textOf(*it, "status");
    ++count;
    pending += status == "pending";
    out << date << '\t' << it.key() << '\t' << status << '\t' << textOf(*it, "date") << '\t'
        << textOf(*it, "info") << '\n';
  }
}

OperatorResult listWithdrawals(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() > 1) return refused("withdrawals takes at most one date (yyyy-MM-dd)");
  if (args.size() == 1 && !dateKey(args[0])) return refused("not a date (yyyy-MM-dd): " + args[0]);
  Json all = cloud.store().read([](TreeStore::Reader& r) { return r.get({"withdrawals"}); });
  std::ostringstream out;
  int count = 0, pending = 0;
  if (all.is_object()) {
    if (args.empty()) {
      for (auto it = all.begin(); it != all.end(); ++it)
        listDate(out, it.key(), *it, count, pending);
    } else if (all.contains(args[0])) {
      listDate(out, args[0], all[args[0]], count, pending);
    }
  }
  out << count << (count == 1 ? " request" : " requests") << ", " << pending << " pending\n";
  return {0, out.str(), ""};
}

OperatorResult setStatus(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 3) return refused("withdrawal-status needs DATE KEY STATUS");
  const std::string& date = args[0];
  const std::string& key = args[1];
  const std::string& status = args[2];
  if (!dateKey(date)) return refused("not a date (yyyy-MM-dd): " + date);
  if (!validKey(key)) return refused("not a request key: " + key);
  if (status.empty() || !utf8::valid(status) || status.size() > 64)
    return refused("a status is a short text, such as paid or refused");
  for (unsigned char c : status)
    if (c < 0x20) return refused("a status is a short text, such as paid or refused");
  const Path path{"withdrawals", date, key};
  return cloud.store().write([&](TreeStore::Writer& w) {
    if (!isRequest(w.get(path))) return refused("no withdrawal request \"" + key + "\" on " + date);
    Path statusPath = path;
    statusPath.push_back("status");
    w.set(statusPath, Json(status));
    return OperatorResult{0, date + '\t' + key + '\t' + status + '\n', ""};
  });
}

// Runs `change` on an existing player's record, refusing an unknown user id.
template <class F>
OperatorResult onUser(LocalCloud& cloud, const std::string& uid, F change) {
  if (!validKey(uid)) return refused("not a user id: " + uid);
  const Path user{"users", uid};
  return cloud.store().write([&](TreeStore::Writer& w) {
    if (!w.get(user).is_object()) return refused("no player with the user id " + uid);
    return change(w, user);
  });
}

OperatorResult setLeg(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[1] != "true" && args[1] != "false"))
    return refused("leg needs UID true|false");
  const bool on = args[1] == "true";
  return onUser(cloud, args[0], [&](TreeStore::Writer& w, Path path) {
    path.push_back("leg");
    // The game counts only the text "true" as set; unverifying removes the key.
    w.set(path, on ? Json("true") : Json(nullptr));
    return OperatorResult{0, args[0] + "\tleg " + (on ? "true" : "removed") + '\n', ""};
  });
}

OperatorResult setPendingCash(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 2) return refused("pending-cash needs UID AMOUNT");
  const std::string& text = args[1];
  char* end = nullptr;
  const double amount = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(amount) || amount < 0 ||
      amount > kMaxPendingCash)
    return refused("AMOUNT is a number of cash tokens from 0 to 10000000, not " + text);
  return onUser(cloud, args[0], [&](TreeStore::Writer& w, Path path) {
    path.push_back("pendingCash");
    const Json value = amount == std::floor(amount) ? Json(static_cast<int64_t>(amount))
                                                    : Json(static_cast<double>(amount));
    w.set(path, value);
    return OperatorResult{0, args[0] + "\tpendingCash " + value.dump() + '\n', ""};
  });
}

OperatorResult setOneTimePassword(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 1) return refused("password needs EMAIL");
  auto password = cloud.identity().setOneTimePassword(args[0]);
  if (!password) return refused("no account with the e-mail address " + args[0]);
  return {0,
          "One-time password for " + Identity::loginKey(args[0]) + ": " + *password +
              "\nIt opens the account once; the owner chooses a new password at that sign-in.\n",
          ""};
}

}  // namespace

std::optional<OperatorResult> runOperatorCommand(LocalCloud& cloud,
                                                 const std::vector<std::string>& command) {
  if (command.empty()) return std::nullopt;
  const std::string& verb = command[0];
  const std::vector<std::string> args(command.begin() + 1, command.end());
  if (verb == "withdrawals") return listWithdrawals(cloud, args);
  if (verb == "withdrawal-status") return setStatus(cloud, args);
  if (verb == "leg") return setLeg(cloud, args);
  if (verb == "pending-cash") return setPendingCash(cloud, args);
  if (verb == "password") return setOneTimePassword(cloud, args);
  return std::nullopt;
}

const char* operatorCommandsHelp() {
  return R"(  pobo-cloud [--data FILE] withdrawals [DATE]
                                       list withdrawal requests of DATE (yyyy-MM-dd, UTC) or
                                       of every date: date, request key, status, time, text
  pobo-cloud [--data FILE] withdrawal-status DATE KEY STATUS
                                       set a request's status (paid, refused, ...); KEY is
                                       the listed request key, quoted ("<uid>Txn ID:<n>")
  pobo-cloud [--data FILE] leg UID true|false
                                       mark a player verified for the cash-out board, or not
  pobo-cloud [--data FILE] pending-cash UID AMOUNT
                                       set the prize cash tokens waiting for a player
  pobo-cloud [--data FILE] password EMAIL
                                       print a one-time password for the account of EMAIL
                                       (also for one from before passwords); its owner
                                       signs in with it once and chooses a new password
)";
}

}  // namespace pobo::cloud
