/*
 * Runs the operator's commands on the tournament backend and converts amounts between typed text
 * and whole hundredths. runOperatorCommand() picks a branch by the verb and the exact number of
 * arguments, does its work in callbacks or calls on the backend, and prints the result. Bad
 * amounts, refusals and exceptions end as one line on `err`. The exit status is 0 when done, 1
 * when the command failed and 2 when the audit found problems.
 */
#include "cloud/backend/BackendCommands.h"

#include <optional>

namespace pobo::cloud::backend {

const char* kOperatorCommandsHelp =
    R"(  pobo-cloud [--data FILE] backend credit UID AMOUNT
                                       add AMOUNT (e.g. 500 or 12.50) to a player's
                                       tournament balance (stands in for a payment)
  pobo-cloud [--data FILE] backend balance UID
                                       print a player's tournament balance
  pobo-cloud [--data FILE] backend tournaments
                                       list the tournaments
  pobo-cloud [--data FILE] backend matches
                                       list the one-against-one matches
  pobo-cloud [--data FILE] backend settle
                                       settle the tournaments whose 48 hours are up and
                                       the matches a player left
  pobo-cloud [--data FILE] backend payments [UID]
                                       list the payments (of one player) with their state:
                                       started, paid, failed, cancelled, abandoned,
                                       refund pending, refunded
  pobo-cloud [--data FILE] [payment options] backend refund REFERENCE
                                       ask the payment service to refund a paid payment;
                                       the balance is debited once the service confirms
                                       (a spent balance goes below zero and blocks entries
                                       until the player tops it up)
  pobo-cloud [--data FILE] games [UID]
                                       list the newest verified and refused games (of one
                                       player) with their totals and, if refused, why
  pobo-cloud [--data FILE] backend audit
                                       check every player's backend wallet: the balance
                                       against its ledger, the ledger against the payments
)";

// Splits at the first dot, so "12.50" gives whole "12" and cents "50". A sign, a space or a second
// dot fails the checks, and the part before the dot may not be empty: ".5" is refused, "0.5" gives
// 50.
std::optional<int64_t> parseAmount(const std::string& text) {
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string cents = dot == std::string::npos ? "" : text.substr(dot + 1);
  // An empty string passes here, which lets an amount without cents through; the empty cases that
  // must fail are tested on their own below.
  auto digits = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Twelve digits at most keep std::stoll from throwing and the product inside int64_t: the
  // largest amount, 999999999999.99, becomes 99999999999999. A dot with nothing after it, as in
  // "5.", is refused.
  if (whole.empty() || whole.size() > 12 || !digits(whole) || cents.size() > 2 || !digits(cents) ||
      (dot != std::string::npos && cents.empty()))
    return std::nullopt;
  while (cents.size() < 2) cents += '0';
  // The cents were padded on the right to two digits, so "12.5" counts 50 and not 5: 12 * 100 + 50
  // = 1250.
  int64_t amount = std::stoll(whole) * 100 + std::stoll(cents);
  if (amount <= 0) return std::nullopt;
  return amount;
}

// The sign is taken off first because integer division drops it for small amounts: -5 / 100 is 0,
// yet the text must be "-0.05". A single-digit remainder gets a leading zero, so 1205 prints as
// "12.05".
std::string formatAmount(int64_t hundredths) {
  std::string sign = hundredths < 0 ? "-" : "";
  int64_t v = hundredths < 0 ? -hundredths : hundredths;
  std::string cents = std::to_string(v % 100);
  if (cents.size() < 2) cents = "0" + cents;
  return sign + std::to_string(v / 100) + "." + cents;
}

int runOperatorCommand(TournamentBackend& backend, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& err) {
  // args[0] is "backend", so the sizes tested below count it and the verb: credit with its two
  // operands makes 4. A known verb with the wrong number of operands matches no branch and ends at
  // the unknown-command message.
  const std::string verb = args.size() > 1 ? args[1] : "";
  try {
    if (verb == "credit" && args.size() == 4) {
      auto amount = parseAmount(args[3]);
      if (!amount) {
        err << "pobo-cloud: the amount must be positive, with at most two decimals\n";
        return 1;
      }
      backend.run([&](Tournaments& t, int64_t nowMs) {
        int64_t balance = t.credit(args[2], *amount, nowMs);
        out << args[2] << ": credited " << formatAmount(*amount) << ", balance "
            << formatAmount(balance) << "\n";
      });
      return 0;
    }
    if (verb == "balance" && args.size() == 3) {
      backend.run([&](Tournaments& t, int64_t) {
        auto p = t.profile(args[2]);
        if (!p) throw Refusal{404, "Unknown player: they sign in to the backend first"};
        out << args[2] << ": balance " << formatAmount(p->balance) << "\n";
      });
      return 0;
    }
    if (verb == "tournaments" && args.size() == 2) {
      backend.run([&](Tournaments& t, int64_t nowMs) {
        for (const TournamentView& v : t.all()) {
          // Settled wins over the clock: a tournament past its end shows "due" only until it has
          // been settled.
          const char* state = v.settled                                ? "settled"
                              : nowMs >= v.startMs + kTournamentMillis ? "due"
                                                                       : "open";
          out << v.id << "  \"" << v.name << "\"  fee " << formatAmount(v.entryFee) << "  players "
              << v.players << "/" << v.limit << "  scores " << v.submitted << "  start "
              << v.startMs << "  " << state;
          if (!v.winners.empty()) {
            out << "  winners:";
            for (const auto& w : v.winners) out << " \"" << w << "\"";
          }
          out << "\n";
        }
      });
      return 0;
    }
    if (verb == "matches" && args.size() == 2) {
      backend.runMatches([&](OneVOne& matches, int64_t) {
        for (const MatchView& m : matches.all()) {
          out << m.id << "  game " << m.gameId << "  stake " << formatAmount(m.stake) << "  fee "
              << formatAmount(m.fee) << "  " << m.state << "  created " << m.createdMs;
          // The half whose address is that of m.host is the host's, the other the client's. A
          // score that is not submitted yet is marked "so far".
          for (const MatchHalf* h : m.halves()) {
            out << "  " << (h == &m.host ? "host " : "client ") << h->uid << " \"" << h->name
                << "\"";
            if (h->score) out << " score " << *h->score << (h->submitted ? "" : " (so far)");
          }
          if (!m.winner.empty()) out << "  winner " << m.winner;
          out << "\n";
        }
      });
      return 0;
    }
    if (verb == "payments" && (args.size() == 2 || args.size() == 3)) {
      backend.payments().run([&](Payments& payments) {
        for (const PaymentView& p : payments.list(args.size() == 3 ? args[2] : "")) {
          out << p.reference << "  " << p.uid << "  " << formatAmount(p.amount) << " " << p.currency
              << "  " << p.channel << "  " << p.state << "  started " << p.createdMs << "  updated "
              << p.updatedMs << "\n";
        }
      });
      return 0;
    }
    if (verb == "refund" && args.size() == 3) {
      // The outcome comes back in the report: its text goes to `out` with status 0, or to `err`
      // behind the program's name with status 1.
      RefundReport r = backend.payments().refund(args[2]);
      (r.ok ? out : err) << (r.ok ? "" : "pobo-cloud: ") << r.text << "\n";
      return r.ok ? 0 : 1;
    }
    if (verb == "games" && (args.size() == 2 || args.size() == 3)) {
      backend.runGames([&](VerifiedGames& games) {
        for (const GameRecord& g : games.recent(args.size() == 3 ? args[2] : "", 100)) {
          out << g.id << " " << g.uid << " " << (g.verified ? "verified" : "refused")
              << " score=" << g.score << " gems=" << g.gems << " cash=" << g.cash
              << " lives=" << g.lives << " seconds=" << g.seconds
              << " session=" << (g.session.empty() ? "-" : g.session)
              << (g.autopilot ? " autopilot" : "") << (g.paysCash ? " pays-cash" : "");
          if (!g.verified) out << " reason=\"" << g.reason << "\"";
          out << "\n";
        }
      });
      return 0;
    }
    if (verb == "audit" && args.size() == 2) {
      std::vector<std::string> problems;
      // The problems are carried out of the callback, since they decide both the last line and the
      // exit status: 2 sets books that do not add up apart from a command that failed with 1.
      backend.payments().run([&](Payments& payments) { problems = payments.audit(); });
      for (const auto& p : problems) out << p << "\n";
      out << (problems.empty() ? "the backend's wallets add up\n"
                               : std::to_string(problems.size()) + " problems\n");
      return problems.empty() ? 0 : 2;
    }
    if (verb == "settle" && args.size() == 2) {
      backend.run([&](Tournaments& t, int64_t nowMs) {
        out << "settled " << t.settleDue(nowMs) << " tournaments\n";
      });
      backend.runMatches([&](OneVOne& matches, int64_t nowMs) {
        out << "settled " << matches.settleDue(nowMs) << " matches\n";
      });
      return 0;
    }
  } catch (const Refusal& r) {
    // Only the message of a refusal is printed; its status number, such as the 404 above, plays no
    // part and the command returns 1.
    err << "pobo-cloud: " << r.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "pobo-cloud: " << e.what() << "\n";
    return 1;
  }
  err << "pobo-cloud: unknown backend command (see --help)\n";
  return 1;
}

}  // namespace pobo::cloud::backend
