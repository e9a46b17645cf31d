/*
 * Keeps the payment records and moves player balances in step with them, using the transaction
 * held in tx_. A payment begins as 'started' and changes state through UPDATEs whose WHERE clause
 * names the states it may leave; the number of changed rows tells whether this call made the
 * change. credit and refunded move the balance only after such a change succeeds, so both writes
 * must be committed together. audit then adds up the ledger, payments, tournament entries and
 * match entries separately and reports where they disagree, changing nothing.
 */
#include "cloud/backend/Payments.h"

#include <map>

#include "cloud/SecureRandom.h"
#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/Ledger.h"
#include "cloud/backend/Tournaments.h"

namespace pobo::cloud::backend {
namespace {

// The index serves list for one player, which filters by uid and sorts by created_ms.
const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS backend_payments(reference TEXT PRIMARY KEY, uid TEXT NOT NULL, "
    "amount BIGINT NOT NULL, currency TEXT NOT NULL, channel TEXT NOT NULL, "
    "state TEXT NOT NULL, checkout_url TEXT NOT NULL DEFAULT '', created_ms BIGINT NOT NULL, "
    "updated_ms BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS backend_payments_uid ON backend_payments(uid, created_ms)",
};

// The order here fixes the column numbers in viewOf and the order of the values in start, so all
// three change together. The trailing space separates the last name from the FROM that follows.
#define PAYMENT_COLUMNS \
  "reference, uid, amount, currency, channel, state, checkout_url, created_ms, updated_ms "

PaymentView viewOf(const SqlRow& r) {
  PaymentView p;
  p.reference = r.text(0);
  p.uid = r.text(1);
  p.amount = r.integer(2);
  p.currency = r.text(3);
  p.channel = r.text(4);
  p.state = r.text(5);
  p.checkoutUrl = r.text(6);
  p.createdMs = r.integer(7);
  p.updatedMs = r.integer(8);
  return p;
}

// Data files made before refunds existed hold balances that may never go below zero.
void liftBalanceFloor(SqlTransaction& tx) {
  // SQLite keeps each table's CREATE text in sqlite_master, so the old constraint is found by
  // searching for its exact wording. A new database without the table, or a table already rebuilt,
  // is left alone.
  auto rows =
      tx.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'backend_users'");
  if (rows.empty() || rows[0].text(0).find("CHECK (balance >= 0)") == std::string::npos) return;
  // The table is rebuilt by renaming, creating, copying and dropping. These steps must be
  // committed as one: if only the first two survived, the next run would find a table without the
  // constraint, return early and leave the rows behind in the renamed one.
  tx.exec("ALTER TABLE backend_users RENAME TO backend_users_floored");
  tx.exec(
      "CREATE TABLE backend_users(uid TEXT PRIMARY KEY, first_name TEXT NOT NULL, "
      "last_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
      "balance BIGINT NOT NULL DEFAULT 0, created_ms BIGINT NOT NULL)");
  tx.exec(
      "INSERT INTO backend_users(uid, first_name, last_name, email, photo_url, balance, "
      "created_ms) SELECT uid, first_name, last_name, email, photo_url, balance, created_ms "
      "FROM backend_users_floored");
  tx.exec("DROP TABLE backend_users_floored");
}

}  // namespace

// Can be run again on an existing database, since both parts do nothing when their work is done.
// Lifting the floor matters to refunded, whose debit may take a balance below zero.
void Payments::createSchema(SqlTransaction& tx) {
  liftBalanceFloor(tx);
  for (const char* sql : kSchema) tx.exec(sql);
}

PaymentView Payments::start(const std::string& uid, int64_t amount, const std::string& currency,
                            const std::string& channel, int64_t nowMs) {
  // Both limits are themselves allowed, and the refusal comes before anything is written.
  if (amount < kMinPayment || amount > kMaxPayment)
    throw Refusal{400, "The amount is out of range"};
  PaymentView p;
  p.reference = "pobo_" + randomHex(12);
  p.uid = uid;
  p.amount = amount;
  p.currency = currency;
  p.channel = channel;
  p.state = "started";
  p.createdMs = p.updatedMs = nowMs;
  // $7 fills both created_ms and updated_ms, so they begin equal. The checkout address stays empty
  // until setCheckout stores it.
  tx_.exec("INSERT INTO backend_payments(" PAYMENT_COLUMNS
           ") VALUES($1, $2, $3, $4, $5, $6, '', $7, $7)",
           {p.reference, uid, amount, currency, channel, p.state, nowMs});
  return p;
}

// An unknown reference changes no row and is not reported.
void Payments::setCheckout(const std::string& reference, const std::string& url, int64_t nowMs) {
  tx_.exec("UPDATE backend_payments SET checkout_url = $2, updated_ms = $3 WHERE reference = $1",
           {reference, url, nowMs});
}

std::optional<PaymentView> Payments::find(const std::string& reference) {
  auto rows = tx_.query("SELECT " PAYMENT_COLUMNS "FROM backend_payments WHERE reference = $1",
                        {reference});
  if (rows.empty()) return std::nullopt;
  return viewOf(rows[0]);
}

PaymentView Payments::stateFor(const std::string& uid, const std::string& reference,
                               int64_t nowMs) {
  auto p = find(reference);
  // Another player's payment gets the same answer as a missing one, so the reply does not reveal
  // that the reference exists.
  if (!p || p->uid != uid) throw Refusal{404, "Payment not found"};
  // Abandonment is applied when the player asks, not by a timer, so an old payment nobody polls
  // stays 'started'. The change comes at exactly createdMs plus the limit, not one millisecond
  // later.
  if (p->state == "started" && nowMs >= p->createdMs + kPaymentAbandonMillis) {
    tx_.exec(
        "UPDATE backend_payments SET state = 'abandoned', updated_ms = $2 "
        "WHERE reference = $1 AND state = 'started'",
        {reference, nowMs});
    // The copy was read before the update, so it is brought into line by hand.
    p->state = "abandoned";
    p->updatedMs = nowMs;
  }
  return *p;
}

// Money can arrive after a payment was given up, so failed, cancelled and abandoned payments can
// still be credited. One that is paid, awaiting a refund or refunded gives AlreadyDone.
PaymentOutcome Payments::credit(const std::string& reference, int64_t amount,
                                const std::string& currency, int64_t nowMs) {
  auto p = find(reference);
  if (!p) return PaymentOutcome::Unknown;
  // Checked before any write: if 5000 was asked for and 500 is reported, the result is Mismatch
  // and the payment keeps its state.
  if (p->amount != amount || p->currency != currency) return PaymentOutcome::Mismatch;
  // The state changes once, so the credit happens once even when webhooks race.
  if (tx_.exec("UPDATE backend_payments SET state = 'paid', updated_ms = $2 WHERE reference = $1 "
               "AND state IN ('started', 'failed', 'cancelled', 'abandoned')",
               {reference, nowMs}) != 1)
    return PaymentOutcome::AlreadyDone;
  moveBalance(tx_, p->uid, amount, kPaymentLedgerReason, reference, nowMs);
  return PaymentOutcome::Done;
}

// Ends a payment without moving money. A paid one gives WrongState, so a late report of failure
// cannot undo a credit. The state is stored as given, so passing 'paid' here would mark the
// payment without crediting it.
PaymentOutcome Payments::close(const std::string& reference, const std::string& state,
                               int64_t nowMs) {
  if (!find(reference)) return PaymentOutcome::Unknown;
  if (tx_.exec("UPDATE backend_payments SET state = $2, updated_ms = $3 WHERE reference = $1 "
               "AND state IN ('started', 'abandoned')",
               {reference, state, nowMs}) != 1)
    return PaymentOutcome::WrongState;
  return PaymentOutcome::Done;
}

// Only records that a refund is under way; the balance stays as it is until refunded runs. A
// second call gives WrongState, because the payment is no longer 'paid'.
PaymentOutcome Payments::refundPending(const std::string& reference, int64_t nowMs) {
  if (!find(reference)) return PaymentOutcome::Unknown;
  if (tx_.exec("UPDATE backend_payments SET state = 'refund pending', updated_ms = $2 "
               "WHERE reference = $1 AND state = 'paid'",
               {reference, nowMs}) != 1)
    return PaymentOutcome::WrongState;
  return PaymentOutcome::Done;
}

// Works straight from 'paid' or by way of 'refund pending', and debits once however often it is
// called. If a player has 2000 left from a payment of 5000, the balance becomes -3000.
PaymentOutcome Payments::refunded(const std::string& reference, int64_t nowMs) {
  auto p = find(reference);
  if (!p) return PaymentOutcome::Unknown;
  if (p->state == "refunded") return PaymentOutcome::AlreadyDone;
  if (tx_.exec("UPDATE backend_payments SET state = 'refunded', updated_ms = $2 "
               "WHERE reference = $1 AND state IN ('paid', 'refund pending')",
               {reference, nowMs}) != 1)
    return PaymentOutcome::WrongState;
  // May leave the balance below zero when it was spent; entries stay blocked until topped up.
  moveBalance(tx_, p->uid, -p->amount, kRefundLedgerReason, reference, nowMs);
  return PaymentOutcome::Done;
}

// An empty uid selects everyone's payments, so a caller serving one player must not pass one. The
// reference settles the order of payments made in the same millisecond.
std::vector<PaymentView> Payments::list(const std::string& uid) {
  std::vector<SqlRow> rows =
      uid.empty() ? tx_.query("SELECT " PAYMENT_COLUMNS
                              "FROM backend_payments ORDER BY created_ms DESC, reference")
                  : tx_.query("SELECT " PAYMENT_COLUMNS
                              "FROM backend_payments WHERE uid = $1 "
                              "ORDER BY created_ms DESC, reference",
                              {uid});
  std::vector<PaymentView> out;
  for (const SqlRow& r : rows) out.push_back(viewOf(r));
  return out;
}

std::vector<std::string> Payments::audit() {
  // Apart from balance and ledger, the sums come in pairs: the Lines member holds what the ledger
  // says, its partner what the other tables say. Debits are turned positive so that the two sides
  // can be compared directly.
  struct Book {
    int64_t balance = 0, ledger = 0, paidLines = 0, refundLines = 0, paid = 0, refunded = 0;
    int64_t entryLines = 0, entries = 0, prizeLines = 0, prizes = 0, stakeLines = 0, stakes = 0;
    bool player = false;
  };
  // Indexing creates a Book for any uid met in a later query, with player still false, which is
  // how ledger lines or payments without a user are noticed.
  std::map<std::string, Book> books;
  for (const SqlRow& r : tx_.query("SELECT uid, balance FROM backend_users")) {
    books[r.text(0)].balance = r.integer(1);
    books[r.text(0)].player = true;
  }
  std::vector<std::string> problems;
  for (const SqlRow& r :
       tx_.query("SELECT uid, reason, SUM(amount) FROM backend_ledger GROUP BY uid, reason")) {
    Book& b = books[r.text(0)];
    const std::string reason = r.text(1);
    b.ledger += r.integer(2);
    if (reason == kPaymentLedgerReason) b.paidLines += r.integer(2);
    // Refund debits are negative in the ledger, so subtracting a line of -5000 adds 5000.
    if (reason == kRefundLedgerReason) b.refundLines -= r.integer(2);
    // A line of an unlisted kind still counts towards the ledger total but is reported as well, so
    // a new ledger reason has to be added here.
    static const char* known[] = {
        "credit", "fee", "stake", "prize", "refund", kPaymentLedgerReason, kRefundLedgerReason};
    bool ok = false;
    for (const char* k : known) ok = ok || reason == k;
    if (!ok) problems.push_back(r.text(0) + ": ledger lines of an unknown kind \"" + reason + "\"");
  }
  // A pending refund counts as paid only, because its credit stands and no debit has been made. A
  // refunded payment of 5000 counts in both sums, matching its ledger lines of +5000 and -5000.
  for (const SqlRow& r : tx_.query(
           "SELECT uid, SUM(CASE WHEN state IN ('paid', 'refund pending', 'refunded') THEN amount "
           "ELSE 0 END), SUM(CASE WHEN state = 'refunded' THEN amount ELSE 0 END) "
           "FROM backend_payments GROUP BY uid")) {
    Book& b = books[r.text(0)];
    b.paid = r.integer(1);
    b.refunded = r.integer(2);
  }
  // What entries took and paid, against their ledger lines.
  for (const SqlRow& r :
       tx_.query("SELECT l.uid, SUM(CASE WHEN l.reason = 'fee' THEN l.amount ELSE 0 END), "
                 "SUM(CASE WHEN l.reason IN ('prize', 'refund') THEN l.amount ELSE 0 END) "
                 "FROM backend_ledger l JOIN backend_tournaments t ON t.id = l.tournament GROUP BY "
                 "l.uid")) {
    // The join leaves out fees charged for matches, which are summed further down. Both queries
    // look up the same ledger column, so an id found in both tables would have its fees counted
    // twice.
    books[r.text(0)].entryLines = -r.integer(1);
    books[r.text(0)].prizeLines = r.integer(2);
  }
  // The fee is read from the tournament as it stands now, so changing it after players have
  // entered would show up as a disagreement.
  for (const SqlRow& r :
       tx_.query("SELECT e.uid, SUM(t.entry_fee), SUM(e.prize) FROM backend_entries e "
                 "JOIN backend_tournaments t ON t.id = e.tournament GROUP BY e.uid")) {
    books[r.text(0)].entries = r.integer(1);
    books[r.text(0)].prizes = r.integer(2);
  }
  for (const SqlRow& r :
       tx_.query("SELECT l.uid, SUM(l.amount) FROM backend_ledger l JOIN backend_matches m "
                 "ON m.id = l.tournament WHERE l.reason IN ('stake', 'fee') GROUP BY l.uid"))
    books[r.text(0)].stakeLines = -r.integer(1);
  // paid is compared with stakes and fees together, so it has to hold the sum of both for each
  // entry.
  for (const SqlRow& r : tx_.query("SELECT uid, SUM(paid) FROM backend_match_entries GROUP BY uid"))
    books[r.text(0)].stakes = r.integer(1);
  for (const auto& [uid, b] : books) {
    // Without a user row there is no balance to compare, so this one problem replaces the other
    // checks.
    if (!b.player) {
      problems.push_back(uid + ": ledger lines or payments of a player the backend does not know");
      continue;
    }
    // Each check stands alone, so one player can yield several problems. With ledger lines of
    // +5000, -1000 and +3000 the balance must be 7000.
    if (b.balance != b.ledger)
      problems.push_back(uid + ": balance " + formatAmount(b.balance) +
                         " but the ledger adds up to " + formatAmount(b.ledger));
    if (b.paidLines != b.paid)
      problems.push_back(uid + ": payments credited " + formatAmount(b.paidLines) +
                         " but the paid payments hold " + formatAmount(b.paid));
    if (b.refundLines != b.refunded)
      problems.push_back(uid + ": refunds debited " + formatAmount(b.refundLines) +
                         " but the refunded payments hold " + formatAmount(b.refunded));
    if (b.entryLines != b.entries)
      problems.push_back(uid + ": tournament fees debited " + formatAmount(b.entryLines) +
                         " but the entries cost " + formatAmount(b.entries));
    if (b.prizeLines != b.prizes)
      problems.push_back(uid + ": tournament prizes and refunds credited " +
                         formatAmount(b.prizeLines) + " but the entries won " +
                         formatAmount(b.prizes));
    if (b.stakeLines != b.stakes)
      problems.push_back(uid + ": match stakes and fees debited " + formatAmount(b.stakeLines) +
                         " but the match entries paid " + formatAmount(b.stakes));
  }
  return problems;
}

}  // namespace pobo::cloud::backend
