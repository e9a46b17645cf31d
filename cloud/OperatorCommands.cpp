/*
 * Turns one operator command line into reads and changes of the local cloud and returns an exit
 * code with the text to print. The dispatcher at the end strips the verb and hands the remaining
 * arguments to one function per verb, which checks them before it touches any data. Plain record
 * keys are changed in a store transaction, while money goes through the backend's Economy inside
 * runEconomy. Where the book changes, writeMirrors follows for that player, so the stored record
 * is brought up to date after the book and not before it.
 */
#include "cloud/OperatorCommands.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "cloud/Tree.h"
#include "cloud/backend/Economy.h"
#include "cloud/backend/EconomyTexts.h"
#include "cloud/backend/Tournaments.h"
#include "platform/text/Utf8.h"

namespace pobo::cloud {

namespace {

constexpr double kMaxPendingCash = 1e7;  // far above any prize; keeps the game's reads finite

// A refusal carries exit code 1 and leaves stdout empty, so its reason appears on stderr alone.
OperatorResult refused(std::string why) {
  return {1, "", std::move(why)};
}

// A UTC date key "yyyy-MM-dd" as the game writes it.
bool dateKey(const std::string& s) {
  // The length is tested first, so the fixed positions read here and below exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // Only the shape is checked, not the calendar: "2024-02-31" passes, "2024-2-31" fails on its
  // length.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Reads one member for display. A missing member, or a node that is no object, gives an empty
// text; a string comes back without its quotes, and other values as their JSON, so the number 5
// gives "5".
std::string textOf(const Json& node, const char* key) {
  if (!node.is_object() || !node.contains(key)) return "";
  const Json& v = node[key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// A request as the game wrote it: an object with its "status".
bool isRequest(const Json& node) {
  // Nodes without a status are neither listed nor counted, and setStatus refuses to write to them.
  return node.is_object() && node.contains("status");
}

// Why a request cannot be paid as it stands ("" when its player's book reconciles).
using Check = std::function<std::string(const std::string& date, const std::string& key)>;

// Appends one tab-separated line per request of a date. The counters are references, so a listing
// of every date sums into the same two totals, and a date whose node is no object adds nothing.
void listDate(std::ostringstream& out, const std::string& date, const Json& requests, int& count,
              int& pending, const Check& check) {
  if (!requests.is_object()) return;
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    if (!isRequest(*it)) continue;
    const std::string status = textOf(*it, "status");
    ++count;
    // The comparison adds 1 for a pending request and 0 otherwise.
    pending += status == "pending";
    out << date << '\t' << it.key() << '\t' << status << '\t' << textOf(*it, "date") << '\t'
        << textOf(*it, "info");
    const std::string why = check(date, it.key());
    if (!why.empty()) out << "\t! " << why;
    out << '\n';
  }
}

// The audit lines of one player's book against the record as stored.
std::vector<backend::AuditLine> auditOf(LocalCloud& cloud, const std::string& uid) {
  // The record is copied out in a read of its own, which has ended before the economy call begins.
  const Json stored = cloud.store().read([&](TreeStore::Reader& r) {
    return r.get({"users", uid});
  });
  std::vector<backend::AuditLine> lines;
  cloud.backend().runEconomy([&](backend::Economy& e, int64_t) {
    // The audit fetches other paths through this callback; each lookup opens its own store read
    // while the economy call is still running.
    lines = e.audit(uid, stored, [&](const Path& p) {
      return cloud.store().read([&](TreeStore::Reader& r) { return r.get(p); });
    });
  });
  return lines;
}

OperatorResult listWithdrawals(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() > 1) return refused("withdrawals takes at most one date (yyyy-MM-dd)");
  if (args.size() == 1 && !dateKey(args[0])) return refused("not a date (yyyy-MM-dd): " + args[0]);
  // All dates are read at once, even for a single one, so the checks below run after this read has
  // ended and work on a fixed copy.
  Json all = cloud.store().read([](TreeStore::Reader& r) { return r.get({"withdrawals"}); });
  std::ostringstream out;
  int count = 0, pending = 0;
  // Each player's book is checked once per listing.
  std::map<std::string, std::string> verdicts;
  // Finds the request's owner in the book first, since the audit needs a user id. A request
  // without an owner is reported at once and gets no audit.
  const Check check = [&](const std::string& date, const std::string& key) -> std::string {
    std::string uid;
    cloud.backend().runEconomy(
        [&](backend::Economy& e, int64_t) { uid = e.requestOwner(date, key); });
    if (uid.empty()) return "not in the backend's book";
    // emplace inserts only for an id not seen yet. With three requests of one player, the first
    // runs the audit and the other two reuse its text, where "" stands for a book that reconciles.
    auto [it, fresh] = verdicts.emplace(uid, "");
    if (fresh) {
      auto lines = auditOf(cloud, uid);
      // Only the first difference fits on the request's line; the audit command prints them all.
      if (!lines.empty()) it->second = "its player does not reconcile: " + lines[0].what;
    }
    return it->second;
  };
  if (all.is_object()) {
    if (args.empty()) {
      for (auto it = all.begin(); it != all.end(); ++it)
        listDate(out, it.key(), *it, count, pending, check);
    } else if (all.contains(args[0])) {
      // A date without stored requests is no refusal: the listing ends with "0 requests, 0
      // pending" and exit code 0.
      listDate(out, args[0], all[args[0]], count, pending, check);
    }
  }
  out << count << (count == 1 ? " request" : " requests") << ", " << pending << " pending\n";
  return {0, out.str(), ""};
}

// Tries the book first for "paid" and "refused", and falls through to the stored record when the
// book does not know the request. Any other status goes straight to the record.
OperatorResult setStatus(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 3) return refused("withdrawal-status needs DATE KEY STATUS");
  const std::string& date = args[0];
  const std::string& key = args[1];
  const std::string& status = args[2];
  if (!dateKey(date)) return refused("not a date (yyyy-MM-dd): " + date);
  if (!validKey(key)) return refused("not a request key: " + key);
  if (status.empty() || !utf8::valid(status) || status.size() > 64)
    return refused("a status is a short text, such as paid or refused");
  // Tabs and line breaks would split the listing's tab-separated lines. The bytes are read as
  // unsigned so that UTF-8 bytes from 0x80 up do not count as negative and get refused.
  for (unsigned char c : status)
    if (c < 0x20) return refused("a status is a short text, such as paid or refused");
  // A request of the book: settled there (a refusal credits the tokens back), then mirrored.
  if (status == "paid" || status == "refused") {
    std::string uid;
    try {
      cloud.backend().runEconomy([&](backend::Economy& e, int64_t) {
        // Lookup and settlement share one economy call. When the book has no owner for the
        // request, uid stays empty, and that sends the command on to the stored record.
        if (!e.requestOwner(date, key).empty()) uid = e.settleWithdrawal(date, key, status);
      });
    } catch (const backend::Refusal& r) {
      // The book's own refusal ends the command here, before any mirror is written.
      return refused(r.message);
    }
    if (!uid.empty()) {
      cloud.backend().writeMirrors({uid});
      return OperatorResult{0, date + '\t' + key + '\t' + status + '\n', ""};
    }
  }
  // A request written before the book: the operator's status on it as it stands.
  const Path path{"withdrawals", date, key};
  // The check and the change share one transaction, so the request cannot vanish between them.
  // Only the "status" child is set; the request's date and info stay as they are.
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
    // Tested in the same transaction that makes the change, so `change` runs only on a record that
    // exists and an unknown id creates none.
    if (!w.get(user).is_object()) return refused("no player with the user id " + uid);
    return change(w, user);
  });
}

OperatorResult setLeg(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[1] != "true" && args[1] != "false"))
    return refused("leg needs UID true|false");
  const bool on = args[1] == "true";
  // The path is taken by value because this function extends it to the "leg" key.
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
  // strtod stops at the first character it cannot use, so `end` shows whether the whole text was a
  // number.
  const double amount = std::strtod(text.c_str(), &end);
  // "12abc" fails because `end` stops at the "a". The empty text needs its own test, since there
  // `end` equals both start and finish. strtod also reads "nan" and "inf", and a NaN would pass
  // both range comparisons, so isfinite must reject it.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(amount) || amount < 0 ||
      amount > kMaxPendingCash)
    return refused("AMOUNT is a number of cash tokens from 0 to 10000000, not " + text);
  const std::string& uid = args[0];
  if (!validKey(uid)) return refused("not a user id: " + uid);
  // The player must be known before the book is touched, as the prize is set in a separate step
  // after this read.
  const bool known = cloud.store().read([&](TreeStore::Reader& r) {
    return r.get({"users", uid}).is_object();
  });
  if (!known) return refused("no player with the user id " + uid);
  // The prize is the book's; the record shows it.
  cloud.backend().runEconomy([&](backend::Economy& e, int64_t) {
    // The book counts hundredths: 12.5 becomes 1250. Rounding matters because 0.29 * 100 is
    // slightly below 29 in binary, and a plain cast would give 28. The upper limit keeps the
    // result at 1000000000 or less.
    e.setPrize(uid, static_cast<int64_t>(std::llround(amount * 100)));
  });
  cloud.backend().writeMirrors({uid});
  // A whole amount is printed as an integer, so 12 shows as 12 and not 12.0.
  const Json value = amount == std::floor(amount) ? Json(static_cast<int64_t>(amount))
                                                  : Json(static_cast<double>(amount));
  return OperatorResult{0, uid + "\tpendingCash " + value.dump() + '\n', ""};
}

// Every player's book (or one): its balance against its ledger, its requests against its
// withdrawals, its mirror against the record; --repair writes the mirrors from the books.
OperatorResult audit(LocalCloud& cloud, const std::vector<std::string>& args) {
  bool repair = false;
  std::string only;
  for (const auto& a : args) {
    // The flag and the user id may come in either order; a second id is refused because `only` is
    // already filled.
    if (a == "--repair")
      repair = true;
    else if (only.empty() && validKey(a))
      only = a;
    else
      return refused("audit takes at most a user id and --repair");
  }
  std::vector<std::string> uids;
  // The ids are collected in one short economy call; the audits then open their own.
  cloud.backend().runEconomy([&](backend::Economy& e, int64_t) {
    if (only.empty())
      uids = e.players();
    else if (e.exists(only))
      uids = {only};
  });
  // An empty list is an error only for a named player. With no books at all the command reports "0
  // books, 0 differences" and exits 0.
  if (!only.empty() && uids.empty()) return refused("no book for the user id " + only);
  std::ostringstream out;
  int differences = 0;
  for (const auto& uid : uids) {
    auto lines = auditOf(cloud, uid);
    if (repair && !lines.empty()) {
      // The record is rebuilt from the book (even a newer-looking one the operator set).
      cloud.store().write([&](TreeStore::Writer& w) {
        // The stored version is cleared before writeMirrors runs, so that it cannot hold back the
        // rewrite.
        w.set({"users", uid, "bookVersion"}, Json());
        return 0;
      });
      cloud.backend().writeMirrors({uid});
      // Prints what was found before the repair, then audits again, so the lines and the count
      // below cover only what is still different.
      for (const auto& l : lines) out << uid << "\trepaired\t" << l.what << '\n';
      lines = auditOf(cloud, uid);
    }
    for (const auto& l : lines) out << uid << '\t' << l.what << '\n';
    differences += static_cast<int>(lines.size());
  }
  out << uids.size() << (uids.size() == 1 ? " book, " : " books, ") << differences
      << (differences == 1 ? " difference\n" : " differences\n");
  // The exit code follows what remains: two differences that were both repaired give 0, one left
  // over gives 1. The report goes to stdout in either case.
  return {differences == 0 ? 0 : 1, out.str(), ""};
}

OperatorResult setOneTimePassword(LocalCloud& cloud, const std::vector<std::string>& args) {
  if (args.size() != 1) return refused("password needs EMAIL");
  // The result is empty when no account matches the address; otherwise it holds the password in
  // clear, which the text below shows to the operator.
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
  // The verb is dropped, so args[0] is the first operand in each command function.
  const std::vector<std::string> args(command.begin() + 1, command.end());
  if (verb == "withdrawals") return listWithdrawals(cloud, args);
  if (verb == "withdrawal-status") return setStatus(cloud, args);
  if (verb == "leg") return setLeg(cloud, args);
  if (verb == "pending-cash") return setPendingCash(cloud, args);
  if (verb == "password") return setOneTimePassword(cloud, args);
  if (verb == "audit") return audit(cloud, args);
  // nullopt means an unknown verb only; a known verb with bad arguments returns a refusal instead.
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
  pobo-cloud [--data FILE] audit [UID] [--repair]
                                       check every player's book (or one): balance against
                                       ledger, requests against withdrawals, record against
                                       book; lists each difference and exits 1; --repair
                                       rewrites the records from the books
)";
}

}  // namespace pobo::cloud
