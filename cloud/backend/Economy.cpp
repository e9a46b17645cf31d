/*
 * Keeps each player's game money as a book: one row of balances and counters, with ledger lines
 * whose sums must equal it. claim() answers a known request id from its stored answer; otherwise
 * it loads the book, rolls the day, lets apply() change it and saves it with the answer. The
 * helpers change a Book in memory but write ledger lines at once, so save() has to follow in the
 * same transaction. load() opens a missing book, from the player's old record where there is one.
 * mirror() turns a book into tree nodes and audit() compares the two.
 */
#include "cloud/backend/Economy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "cloud/SecureRandom.h"
#include "platform/text/Utf8.h"
#include "cloud/backend/EconomyTexts.h"
#include "cloud/backend/Tournaments.h"
#include "cloud/backend/WheelSpin.h"

namespace pobo::cloud::backend {
namespace {

constexpr int64_t kMaxWithdrawal = 10000000;  // cash tokens
constexpr size_t kMaxAccount = 256;
constexpr size_t kMaxCode = 64;

// The shop's characters and their prices in gems.
const std::vector<std::pair<std::string, int64_t>>& shop() {
  // Prices are whole gems. pobo costs nothing and open() gives it to every book, so buying it is
  // answered with "Already owned".
  static const std::vector<std::pair<std::string, int64_t>> table = {
      {"pobo", 0},     {"lola", 500},   {"rick", 2000},   {"nina", 5000},
      {"bucky", 8500}, {"jaja", 12000}, {"kinko", 16000}, {"ice", 22000}};
  return table;
}

// The daily reward of reward day d: (cash?, amount).
std::pair<bool, int64_t> dailyReward(int64_t d) {
  // Days 2 to 8 read table[d - 2]: day 2 pays 50 cash tokens, day 3 pays 100 gems and day 8 pays
  // 400 cash tokens. The two tests above the table keep the index within its seven entries.
  if (d <= 1) return {false, 50};
  if (d >= 9) return {false, 100};
  static const std::pair<bool, int64_t> table[] = {
      {true, 50}, {false, 100}, {true, 100}, {false, 200}, {true, 200}, {false, 400}, {true, 400}};
  return table[d - 2];
}

// Inviters from these countries get 100 tokens more per invitee. "United" matches anywhere in the
// name, so "United States" and "United Kingdom" both count; the others must match in full,
// capitals included.
bool bonusCountry(const std::string& c) {
  return c.find("United") != std::string::npos || c == "Germany" || c == "France" ||
         c == "Canada" || c == "Singapore" || c == "Hong Kong";
}

// A missing or null field reads as 0, so a caller that needs a value must refuse 0 itself, as
// withdraw does. 5.0 is refused, being held as a floating-point number. Numbers above INT64_MAX
// are held unsigned and are refused before the conversion, which could not represent them.
int64_t integerField(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return 0;
  if (!it->is_number_integer())
    throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX))
    throw Refusal{400, std::string("\"") + key + "\" is too large"};
  return it->get<int64_t>();
}

// Missing or null reads as an empty string. The limit counts bytes, and text that is not valid
// UTF-8 gets the same message as text that is too long.
std::string textField(const Json& body, const char* key, size_t limit) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw Refusal{400, std::string("\"") + key + "\" must be a string"};
  std::string s = it->get<std::string>();
  if (s.size() > limit || !utf8::valid(s))
    throw Refusal{400, std::string("\"") + key + "\" is too long"};
  return s;
}

// Lower-cases byte by byte and cuts spaces, tabs and line ends on both sides: " AbC " gives "abc".
// Text of nothing but such characters gives an empty string, which referral refuses and open()
// takes as no code.
std::string trimmedLower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A stored value as the game reads it: its text parsed as a number.
std::optional<double> numberOf(const Json& v) {
  // The value may be a JSON number or text. Text must be a number to its last character: "12.5"
  // reads as 12.5, while "12x", "" and "inf" give nullopt.
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Reads a stored amount as hundredths, "12.5" as 1250. Unreadable, negative or above 1e9 gives 0,
// so the product stays far inside int64_t. A caller that must tell 0 from unreadable asks
// numberOf() first, as open() does.
int64_t hundredthsOf(const Json& v) {
  auto d = numberOf(v);
  if (!d || *d < 0 || *d > 1e9) return 0;
  return static_cast<int64_t>(std::llround(*d * 100));
}

// Reads a stored count. A fraction is not rounded but gives 0, as do negative and unreadable
// values and those above 2e9: "7" gives 7, "7.5" gives 0.
int64_t wholeOf(const Json& v) {
  auto d = numberOf(v);
  if (!d || *d < 0 || *d > 2e9 || *d != std::floor(*d)) return 0;
  return static_cast<int64_t>(*d);
}

// A missing key, or a node that is no object, gives a shared null, so lookups can be made without
// checks. Otherwise the reference points into `node`, which must outlive it.
const Json& child(const Json& node, const char* key) {
  static const Json none;
  if (!node.is_object()) return none;
  auto it = node.find(key);
  return it == node.end() ? none : *it;
}

uint64_t seed64() {
  auto bytes = secureRandomBytes(8);
  uint64_t s = 0;
  for (uint8_t b : bytes) s = (s << 8) | b;
  return s;
}

}  // namespace

// The keys of a player's record that the book owns. They are the same keys mirror() fills in, so a
// key added in one place belongs in the other too.
const std::vector<std::string>& bookKeys() {
  static const std::vector<std::string> keys = {
      "cash",         "gems",        "todays_gems", "todays_cash",     "today", "rewardDayXY",
      "unpaidDay",    "pendingCash", "cashx_out",   "watched",         "char",  "invites",
      "transactions", "referredBy",  "bookVersion", "withdrawalStatus"};
  return keys;
}

// One row of economy_books in memory; changes reach the table only through save(). cash, cashxOut
// and pendingCash are hundredths of a token, while gems and both of today's counts are whole
// numbers.
struct Economy::Book {
  std::string uid;
  int64_t cash = 0, gems = 0, cashxOut = 0, todaysCash = 0, todaysGems = 0, today = 0;
  // dayNumber is the running UTC day by which rollDay() tells a new day, whereas `today` is only
  // the day of the month. unpaidDay is the reward day still to collect, 0 once collected.
  int64_t dayNumber = 0, rewardDay = 0, unpaidDay = 0, pendingCash = 0, watched = 0;
  // freeSpins carry over from day to day, while spinsLeft is the day's allowance and limits video
  // spins as well. The registration, rating, start-gems and referral fields are flags of 0 or 1
  // that keep a bonus from being paid twice.
  int64_t freeSpins = 0, spinsLeft = 0, registrationDue = 0, registrationPaid = 0;
  int64_t ratingPaid = 0, startGems = 0, referralPaid = 0, version = 0;
  double wheelZ = 0;
  std::string referredBy, paidTo;
};

// Every statement is IF NOT EXISTS, so running it again on a filled database changes nothing. The
// CHECKs on cash and gems make the database itself refuse a write that would take a balance below
// zero.
void Economy::createSchema(SqlTransaction& tx) {
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_books("
      "uid TEXT PRIMARY KEY, cash INTEGER NOT NULL CHECK(cash >= 0), "
      "gems INTEGER NOT NULL CHECK(gems >= 0), cashx_out INTEGER NOT NULL, "
      "todays_cash INTEGER NOT NULL, todays_gems INTEGER NOT NULL, today INTEGER NOT NULL, "
      "day_number INTEGER NOT NULL, reward_day INTEGER NOT NULL, unpaid_day INTEGER NOT NULL, "
      "pending_cash INTEGER NOT NULL, watched INTEGER NOT NULL, free_spins INTEGER NOT NULL, "
      "spins_left INTEGER NOT NULL, registration_due INTEGER NOT NULL, "
      "registration_paid INTEGER NOT NULL, rating_paid INTEGER NOT NULL, "
      "start_gems INTEGER NOT NULL, referred_by TEXT NOT NULL, referral_paid INTEGER NOT NULL, "
      "paid_to TEXT NOT NULL, wheel_z TEXT NOT NULL, version INTEGER NOT NULL)");
  tx.exec("CREATE INDEX IF NOT EXISTS economy_books_referred ON economy_books(referred_by)");
  // Lines are numbered by seq within a player. `key` is the name under which mirror() shows a
  // line, empty for lines that are not shown. Several lines may share a key, so its index is not
  // unique.
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_ledger("
      "uid TEXT NOT NULL, seq INTEGER NOT NULL, time_ms INTEGER NOT NULL, kind TEXT NOT NULL, "
      "cash INTEGER NOT NULL, gems INTEGER NOT NULL, withdrawn INTEGER NOT NULL, "
      "key TEXT NOT NULL, date TEXT NOT NULL, info TEXT NOT NULL, verified INTEGER NOT NULL, "
      "PRIMARY KEY(uid, seq))");
  tx.exec("CREATE INDEX IF NOT EXISTS economy_ledger_key ON economy_ledger(uid, key)");
  // Holds the answers already given, so that claim() can repeat one instead of paying twice.
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_requests("
      "uid TEXT NOT NULL, id TEXT NOT NULL, kind TEXT NOT NULL, status INTEGER NOT NULL, "
      "message TEXT NOT NULL, answer TEXT NOT NULL, time_ms INTEGER NOT NULL, "
      "PRIMARY KEY(uid, id))");
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_chars("
      "uid TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY(uid, id))");
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_withdrawals("
      "day TEXT NOT NULL, key TEXT NOT NULL, uid TEXT NOT NULL, amount INTEGER NOT NULL, "
      "account TEXT NOT NULL, date TEXT NOT NULL, balance INTEGER NOT NULL, "
      "status TEXT NOT NULL, ledger_key TEXT NOT NULL, PRIMARY KEY(day, key))");
  tx.exec("CREATE INDEX IF NOT EXISTS economy_withdrawals_uid ON economy_withdrawals(uid)");
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_codes("
      "code TEXT NOT NULL, invitee TEXT NOT NULL, PRIMARY KEY(code, invitee))");
  tx.exec("CREATE INDEX IF NOT EXISTS economy_codes_invitee ON economy_codes(invitee)");
  tx.exec(
      "CREATE TABLE IF NOT EXISTS economy_tickets("
      "uid TEXT NOT NULL, ticket TEXT NOT NULL, purpose TEXT NOT NULL, "
      "issued_ms INTEGER NOT NULL, used INTEGER NOT NULL, PRIMARY KEY(uid, ticket))");
}

// now_ is fixed for the life of the object, so the keys, stamps and day of one claim agree even
// across midnight.
Economy::Economy(SqlTransaction& tx, int64_t nowMs, EconomyDirectory dir)
    : tx_(tx), now_(nowMs), dir_(std::move(dir)) {}

namespace {

// Statement texts are constants: the store keeps its prepared statements by their address.
#define POBO_BOOK_COLUMNS                                                                      \
  "uid, cash, gems, cashx_out, todays_cash, todays_gems, today, day_number, reward_day, "      \
  "unpaid_day, pending_cash, watched, free_spins, spins_left, registration_due, "              \
  "registration_paid, rating_paid, start_gems, referred_by, referral_paid, paid_to, wheel_z, " \
  "version"
// Both statements take their columns from one macro in one order, and load() reads them by
// position. A new column has to go into the macro, the VALUES list, load(), save() and the table
// together.
constexpr const char* kSelectBook =
    "SELECT " POBO_BOOK_COLUMNS " FROM economy_books WHERE uid = $1";
constexpr const char* kInsertBook =
    "INSERT INTO economy_books(" POBO_BOOK_COLUMNS
    ") VALUES($1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 0, '', '0', 0)";
#undef POBO_BOOK_COLUMNS

}  // namespace

bool Economy::exists(const std::string& uid) {
  return !tx_.query("SELECT 1 FROM economy_books WHERE uid = $1", {uid}).empty();
}

// May write: a player without a book gets one through open(). The fields are read by position,
// with the pointers listed in the order of the selected columns.
Economy::Book Economy::load(const std::string& uid) {
  auto rows = tx_.query(kSelectBook, {uid});
  if (rows.empty()) return open(uid);
  const SqlRow& r = rows[0];
  Book b;
  size_t i = 0;
  b.uid = r.text(i++);
  for (int64_t* f :
       {&b.cash, &b.gems, &b.cashxOut, &b.todaysCash, &b.todaysGems, &b.today, &b.dayNumber,
        &b.rewardDay, &b.unpaidDay, &b.pendingCash, &b.watched, &b.freeSpins, &b.spinsLeft,
        &b.registrationDue, &b.registrationPaid, &b.ratingPaid, &b.startGems})
    *f = r.integer(i++);
  b.referredBy = r.text(i++);
  b.referralPaid = r.integer(i++);
  b.paidTo = r.text(i++);
  b.wheelZ = std::strtod(r.text(i++).c_str(), nullptr);
  b.version = r.integer(i++);
  return b;
}

// Only updates, so the row must exist already; load() and open() see to that. It writes the whole
// row, so a second copy of the same book saved later would overwrite the first one's changes.
void Economy::save(const Book& b) {
  tx_.exec(
      "UPDATE economy_books SET cash = $2, gems = $3, cashx_out = $4, todays_cash = $5, "
      "todays_gems = $6, today = $7, day_number = $8, reward_day = $9, unpaid_day = $10, "
      "pending_cash = $11, watched = $12, free_spins = $13, spins_left = $14, "
      "registration_due = $15, registration_paid = $16, rating_paid = $17, start_gems = $18, "
      "referred_by = $19, referral_paid = $20, paid_to = $21, wheel_z = $22, version = $23 "
      "WHERE uid = $1",
      {b.uid,
       b.cash,
       b.gems,
       b.cashxOut,
       b.todaysCash,
       b.todaysGems,
       b.today,
       b.dayNumber,
       b.rewardDay,
       b.unpaidDay,
       b.pendingCash,
       b.watched,
       b.freeSpins,
       b.spinsLeft,
       b.registrationDue,
       b.registrationPaid,
       b.ratingPaid,
       b.startGems,
       b.referredBy,
       b.referralPaid,
       b.paidTo,
       std::to_string(b.wheelZ),
       b.version});
}

// Creates the row, its first ledger lines and its characters, and returns the Book. From an old
// record it takes over balances, counters, characters, history and paid referrals; without one the
// player starts with 5 cash tokens and the registration bonus due.
Economy::Book Economy::open(const std::string& uid) {
  Book b;
  b.uid = uid;
  const Json rec = dir_.record ? dir_.record(uid) : Json();
  // Data written before the book: its balances open the book with one line for review. A
  // record without a readable balance holds the new record's 5 and keeps the rest.
  const bool fromRecord = rec.is_object() && !rec.empty();
  const bool hasCash = fromRecord && numberOf(child(rec, "cash")).has_value();
  const int64_t today = utcDayNumber(now_);
  if (fromRecord) {
    b.cash = hasCash ? hundredthsOf(child(rec, "cash")) : 500;
    b.gems = wholeOf(child(rec, "gems"));
    b.cashxOut = hundredthsOf(child(rec, "cashx_out"));
    b.todaysCash = wholeOf(child(rec, "todays_cash"));
    b.todaysGems = wholeOf(child(rec, "todays_gems"));
    b.today = wholeOf(child(rec, "today"));
    // Every day from the ninth pays the same: far beyond it the count stops.
    auto day = numberOf(child(rec, "rewardDayXY"));
    // Clamped as a double first, because casting one beyond int64_t's range is undefined. 12 stays
    // 12, 3.5 and negative numbers give 0, and 1e300 gives 1000000.
    b.rewardDay = day && *day == std::floor(*day)
                      ? std::clamp<int64_t>(int64_t(std::clamp(*day, -1.0, 2e6)), 0, 1000000)
                      : 0;
    b.unpaidDay = 0;  // the day's reward is offered again by the book's own day
    // A prize no competition pays (or a debt) is not credited; it stays for the operator.
    auto prize = numberOf(child(rec, "pendingCash"));
    b.pendingCash =
        prize && *prize >= 0 && *prize <= 1e6 ? hundredthsOf(child(rec, "pendingCash")) : 0;
    b.watched = wholeOf(child(rec, "watched"));
    const Json& code = child(rec, "refID");
    const bool hasCode = code.is_string() && !trimmedLower(code.get<std::string>()).empty();
    // Set means that the starting gems were given already, so the start-gems claim will refuse.
    b.startGems = hasCode && hasCash;  // a record the game wrote before the book
    // Due when no balance could be read, or when the record has no code and holds under 200
    // tokens: 150 tokens without a code is due, 250 is not.
    b.registrationDue = !hasCash || (!hasCode && b.cash < 20000);
    const Json& by = child(rec, "referredBy");
    if (by.is_string()) b.referredBy = by.get<std::string>();
    // The record's day of month is today's: the day is not new (the spins the phone counted
    // are not known here: the day's allowance).
    b.dayNumber = b.today == utcDayOfMonth(now_) ? today : today - 1;
    b.spinsLeft = kSpinsPerDay;
  } else {
    b.cash = 500;  // a new record holds 5 cash tokens
    b.registrationDue = 1;
    // Yesterday, so that the rollDay() after load() in claim() or balances() finds a new day and
    // gives reward day 1, a free spin and the day's spins.
    b.dayNumber = today - 1;
  }
  // The row goes in before the invites below are followed. Two players who list each other would
  // otherwise open each other without end; now exists() is already true for the first when the
  // second looks.
  tx_.exec(kInsertBook, {uid});
  save(b);
  // The first ledger line carries the starting balances in either case, so that the sums audit()
  // takes equal the book from the start.
  if (fromRecord) {
    // Without a balance it is a new record; with one, a balance to review.
    line(b, hasCash ? "opening" : "open", b.cash, b.gems, b.cashxOut, "", "");
    const Json& chars = child(rec, "char");
    if (chars.is_object())
      for (auto it = chars.begin(); it != chars.end(); ++it)
        if (validKey(it.key()))
          tx_.exec("INSERT OR IGNORE INTO economy_chars(uid, id) VALUES($1, $2)", {uid, it.key()});
    // The ledger written so far stays in the record as it was.
    const Json& ledger = child(rec, "transactions");
    if (ledger.is_object())
      for (auto it = ledger.begin(); it != ledger.end(); ++it) {
        const Json& d = child(*it, "date");
        const Json& info = child(*it, "info");
        // Written with zero amounts, because the opening line already carries the balance and
        // counting these too would double it. The keys are kept, so mirror() shows the old history
        // again.
        line(b, "history", 0, 0, 0, it.key(), d.is_string() ? d.get<std::string>() : "",
             info.is_string() ? info.get<std::string>() : "");
      }
    // Referrals this player was paid for.
    const Json& paid = child(rec, "invites");
    if (paid.is_object())
      for (auto it = paid.begin(); it != paid.end(); ++it)
        if (validKey(it.key()) && it.key() != uid && !exists(it.key())) {
          // The invitee is opened from its own record and then marked as paid, so that the invites
          // claim will not pay this player for it again.
          Book invitee = open(it.key());
          invitee.referralPaid = 1;
          invitee.paidTo = uid;
          save(invitee);
        }
  } else {
    line(b, "open", b.cash, 0, 0, "", "");
  }
  tx_.exec("INSERT OR IGNORE INTO economy_chars(uid, id) VALUES($1, 'pobo')", {uid});
  return b;
}

// Stamps the line with the current time if it has a key; a line without one is not shown by
// mirror() and gets no date.
void Economy::line(const Book& b, const std::string& kind, int64_t cash, int64_t gems,
                   int64_t withdrawn, const std::string& key, const std::string& info,
                   bool verified) {
  line(b, kind, cash, gems, withdrawn, key, key.empty() ? "" : utcStamp(now_), info, verified);
}

// Writes one ledger row numbered with the player's highest seq plus one; the aggregate yields a
// row even when the player has none, which gives 1. The caller changes the Book itself, and the
// amounts here must be that same change, or audit() will report a difference.
void Economy::line(const Book& b, const std::string& kind, int64_t cash, int64_t gems,
                   int64_t withdrawn, const std::string& key, const std::string& date,
                   const std::string& info, bool verified) {
  tx_.exec(
      "INSERT INTO economy_ledger(uid, seq, time_ms, kind, cash, gems, withdrawn, key, date, "
      "info, verified) SELECT $1, COALESCE(MAX(seq), 0) + 1, $2, $3, $4, $5, $6, $7, $8, $9, $10 "
      "FROM economy_ledger WHERE uid = $1",
      {b.uid, now_, kind, cash, gems, withdrawn, key, date, info, int64_t{verified}});
}

// Draws two random bytes until keyOf(n) is free in the ledger. n lies between 1001 and 9998: bytes
// 0x23 0x28 make 9000, 9000 % 8998 is 2, and n is 1003. After 64 taken numbers it gives up with
// 503, which claim() does not keep, so the same request can be sent again.
int Economy::freeNumber(const std::string& uid, const std::function<std::string(int)>& keyOf) {
  // A number whose key this player's ledger does not hold yet (two awards in one second).
  for (int tries = 0; tries < 64; ++tries) {
    auto bytes = secureRandomBytes(2);
    const int n = 1001 + ((bytes[0] << 8) | bytes[1]) % (9999 - 1001);
    if (tx_.query("SELECT 1 FROM economy_ledger WHERE uid = $1 AND key = $2", {uid, keyOf(n)})
            .empty())
      return n;
  }
  throw Refusal{503, "The backend is busy; try again"};
}

// Starts a new UTC day on the book and tells whether it did; the caller must then save. However
// many days were missed, rewardDay goes up by one and one free spin is added, and a reward left
// unpaid is replaced by the new day's.
bool Economy::rollDay(Book& b) {
  const int64_t today = utcDayNumber(now_);
  if (today <= b.dayNumber) return false;  // a day already seen never opens again
  b.dayNumber = today;
  b.today = utcDayOfMonth(now_);
  b.todaysCash = b.todaysGems = 0;
  b.rewardDay += 1;
  b.unpaidDay = b.rewardDay;
  b.freeSpins += 1;
  b.spinsLeft = kSpinsPerDay;
  b.version += 1;
  line(b, "day", 0, 0, 0, "", "");
  return true;
}

// Takes whole tokens and books hundredths: 50 tokens add 5000. The balance is raised first,
// because the line's text is made from the balance after the award. todaysCash is left alone; only
// pickups count there.
void Economy::award(Book& b, int64_t cashTokens, const std::string& detail,
                    const std::string& kind) {
  const int64_t amount = cashTokens * 100;
  b.cash += amount;
  b.version += 1;
  const int n = freeNumber(b.uid, [this](int k) { return awardKey(now_, k); });
  line(b, kind, amount, 0, 0, awardKey(now_, n), awardInfo(amount, detail, b.cash));
}

// `earned` decides whether the gems count towards today's total; the starting gems do not. The
// line has no key, so the history in the record does not show it.
void Economy::gems(Book& b, int64_t amount, bool earned, const std::string& kind) {
  b.gems += amount;
  if (earned) b.todaysGems += amount;
  b.version += 1;
  line(b, kind, 0, amount, 0, "", "");
}

Json Economy::balancesOf(const Book& b) {
  Json chars = Json::array();
  for (const auto& r :
       tx_.query("SELECT id FROM economy_chars WHERE uid = $1 ORDER BY id", {b.uid}))
    chars.push_back(r.text(0));
  return Json{{"cash", amountNumber(b.cash)},
              {"gems", b.gems},
              {"todays_cash", b.todaysCash},
              {"todays_gems", b.todaysGems},
              {"today", b.today},
              {"rewardDay", b.rewardDay},
              {"unpaidDay", b.unpaidDay},
              {"pendingCash", amountNumber(b.pendingCash)},
              {"cashx_out", amountNumber(b.cashxOut)},
              {"watched", b.watched},
              {"spins", b.freeSpins},
              {"maxSpins", b.spinsLeft},
              {"registrationDue", b.registrationDue && !b.registrationPaid},
              {"ratingPaid", b.ratingPaid != 0},
              {"referredBy", b.referredBy},
              {"chars", chars},
              {"version", b.version}};
}

// A read that may write: it opens a missing book and starts a new day.
Json Economy::balances(const std::string& uid) {
  Book b = load(uid);
  if (rollDay(b)) save(b);
  return balancesOf(b);
}

// Runs a claim at most once per player and request id. An id whose answer was stored gets its
// status, message and body back, marked "repeated", and the book is not touched. That lets the
// game send a claim again when no answer arrived.
ClaimAnswer Economy::claim(const std::string& uid, const std::string& kind, const std::string& id,
                           const Json& body) {
  if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw Refusal{400, "\"id\" must be 32 lower-case hex digits"};
  auto done = tx_.query(
      "SELECT kind, status, message, answer FROM economy_requests WHERE uid = $1 AND id = $2",
      {uid, id});
  if (!done.empty()) {
    if (done[0].text(0) != kind) throw Refusal{409, "That request id was used for another claim"};
    ClaimAnswer a;
    a.status = static_cast<int>(done[0].integer(1));
    a.message = done[0].text(2);
    // Parses without exceptions: a stored answer that cannot be read becomes an empty object, and
    // the status and message still stand.
    a.body = Json::parse(done[0].text(3), nullptr, false);
    if (!a.body.is_object()) a.body = Json::object();
    a.body["repeated"] = true;
    return a;
  }
  Book b = load(uid);
  rollDay(b);
  ClaimAnswer a;
  // apply() uses the id as the video ticket, so it is set before the call.
  requestId = id;
  try {
    a = apply(b, kind, body);  // checks everything before it changes anything
  } catch (const Refusal& r) {
    // These refusals leave no stored answer, so the same id may be tried again: 400 is a malformed
    // request, 425 a video still playing, 503 a passing shortage of free numbers. Others, such as
    // 402 or 409, are stored, and the same id gets the same refusal from then on.
    if (r.status == 400 || r.status == 425 || r.status >= 500) throw;  // not kept
    a.status = r.status;
    a.message = r.message;
    a.body = Json::object();
  }
  // Saved after a kept refusal too, because rollDay() may have started a new day on this book.
  save(b);
  a.body["book"] = balancesOf(b);
  tx_.exec(
      "INSERT INTO economy_requests(uid, id, kind, status, message, answer, time_ms) "
      "VALUES($1, $2, $3, $4, $5, $6, $7)",
      {uid, id, kind, int64_t{a.status}, a.message, a.body.dump(), now_});
  return a;
}

// Carries out one claim on b and writes its ledger lines; claim() saves b afterwards. A refusal
// that claim() keeps must be thrown before b changes, since b is saved then as well.
ClaimAnswer Economy::apply(Book& b, const std::string& kind, const Json& body) {
  ClaimAnswer a;
  a.message = "Done";
  if (kind == "open") {
    a.message = "Book open";
    return a;
  }
  if (kind == "pickups") {
    const int64_t seconds = integerField(body, "seconds");
    const int64_t cash = integerField(body, "cash"), gemCount = integerField(body, "gems");
    textField(body, "session", 64);
    textField(body, "room", 64);
    if (seconds < 0 || cash < 0 || gemCount < 0) throw Refusal{400, "Negative amounts"};
    if (seconds > kMaxGameSeconds || cash + gemCount > kPickupsPerSecond * seconds + kPickupsSlack)
      throw Refusal{422, "More pickups than the game's length allows"};
    // todaysCash counts whole tokens while the balance counts hundredths: 7 tokens add 7 to one
    // and 700 to the other.
    b.cash += cash * 100;
    b.todaysCash += cash;
    b.gems += gemCount;
    b.todaysGems += gemCount;
    b.version += 1;
    // Not yet checked by a replay: marked unverified in the book.
    line(b, "pickups", cash * 100, gemCount, 0, collectionKey(now_),
         collectionInfo(b.todaysCash, b.cash), false);
    a.message = "Pickups credited";
    return a;
  }
  if (kind == "daily") {
    if (b.unpaidDay <= 0) throw Refusal{409, "Today's reward has been collected"};
    // The reward is looked up by unpaidDay, which is then cleared, so a second claim on the same
    // day meets the refusal above.
    auto [cash, amount] = dailyReward(b.unpaidDay);
    b.unpaidDay = 0;
    if (cash)
      award(b, amount, " from Daily Reward", "daily");
    else
      gems(b, amount, true, "daily");
    a.body["reward"] = {{"cash", cash}, {"amount", amount}};
    a.message = "Daily reward credited";
    return a;
  }
  if (kind == "video-ticket") {
    // The ticket is the request's id: the game can name it in the claim that follows before
    // this answer came back.
    const std::string purpose = textField(body, "purpose", 16);
    if (purpose != "gems" && purpose != "spin") throw Refusal{400, "\"purpose\" is gems or spin"};
    const std::string ticket = requestId;
    tx_.exec(
        "INSERT INTO economy_tickets(uid, ticket, purpose, issued_ms, used) "
        "VALUES($1, $2, $3, $4, 0)",
        {b.uid, ticket, purpose, now_});
    a.body["ticket"] = ticket;
    a.message = "Video started";
    return a;
  }
  // A validated video's ticket: issued to this player for `purpose`, unused, and its
  // countdown over on the server's clock.
  auto takeTicket = [&](const std::string& purpose) {
    // Looks the ticket up by player and purpose together, so a ticket issued for gems cannot pay
    // for a spin, nor one player's ticket for another. It only checks; the returned function marks
    // the ticket as used, and the caller has to run it before paying.
    const std::string ticket = textField(body, "ticket", 64);
    auto rows = tx_.query(
        "SELECT issued_ms, used FROM economy_tickets WHERE uid = $1 AND ticket = $2 AND "
        "purpose = $3",
        {b.uid, ticket, purpose});
    if (rows.empty()) throw Refusal{404, "No such video"};
    if (rows[0].integer(1)) throw Refusal{409, "That video has paid already"};
    // Too early: the game asks again later (the answer is not kept).
    if (now_ - rows[0].integer(0) < kVideoMillis)
      throw Refusal{425, "The video has not played to its end"};
    return [this, &b, ticket] {
      tx_.exec("UPDATE economy_tickets SET used = 1 WHERE uid = $1 AND ticket = $2",
               {b.uid, ticket});
    };
  };
  if (kind == "video") {
    auto use = takeTicket("gems");
    use();
    gems(b, 20, true, "video");
    b.watched += 1;
    a.message = "Video reward credited";
    return a;
  }
  if (kind == "spin") {
    // The day's allowance comes first and covers both ways to spin. With a ticket in the request
    // the free spins are not touched; without one a free spin is needed.
    if (b.spinsLeft <= 0)
      throw Refusal{409, "You have reached your Spin limit for today, Come back tomorrow :)"};
    const bool byVideo = !textField(body, "ticket", 64).empty();
    std::function<void()> use;
    if (byVideo)
      use = takeTicket("spin");
    else if (b.freeSpins <= 0)
      throw Refusal{402, "No free spin left: watch a video to spin"};
    if (use)
      use();
    else
      b.freeSpins -= 1;
    b.spinsLeft -= 1;
    // The draw starts from the last stop and also takes the balance in tokens. z, where the wheel
    // stops, decides the prize and is kept as the next start.
    const WheelDraw draw = drawWheel(seed64(), static_cast<float>(b.wheelZ), b.cash / 100.0);
    const float z = wheelStop(draw);
    b.wheelZ = z;
    const WheelPrize prize = wheelPrize(z);
    if (prize.cash)
      award(b, prize.amount, " from Fortune Wheel!", "spin");
    else
      gems(b, prize.amount, true, "spin");
    a.body["wheel"] = {{"startZ", draw.startZ},
                       {"steps", draw.steps},
                       {"push", {draw.push[0], draw.push[1]}},
                       {"extra", {draw.extra[0], draw.extra[1]}},
                       {"z", z},
                       {"cash", prize.cash},
                       {"amount", prize.amount}};
    a.message = "Spin";
    return a;
  }
  if (kind == "registration") {
    if (!b.registrationDue || b.registrationPaid)
      throw Refusal{409, "The registration bonus is not due"};
    b.registrationPaid = 1;
    award(b, 300, " for registeration bonus", "registration");
    a.message = "Registration bonus credited";
    return a;
  }
  if (kind == "rating") {
    if (b.ratingPaid) throw Refusal{409, "Rate Reward already collected"};
    b.ratingPaid = 1;
    gems(b, 150, true, "rating");
    a.message = "Rating bonus credited";
    return a;
  }
  if (kind == "start-gems") {
    if (b.startGems) throw Refusal{409, "The starting gems were given"};
    b.startGems = 1;
    // Tops up to 50 instead of adding 50: a player with 20 gems gets 30, one with 60 gets none,
    // and the claim is used up either way.
    if (b.gems < 50) gems(b, 50 - b.gems, false, "start-gems");
    a.message = "Starting gems";
    return a;
  }
  if (kind == "prize") {
    // Only whole tokens are paid: of 1250 hundredths the player gets 12 tokens and the remaining
    // 50 lapse. Less than one token waiting, say 80, is refused and stays where it is.
    const int64_t whole = b.pendingCash / 100;
    if (whole <= 0) throw Refusal{409, "No prize waits"};
    const int64_t rest = b.pendingCash - whole * 100;
    b.pendingCash = 0;
    award(b, whole, " for winning competition", "prize");
    if (rest) line(b, "prize-rest", 0, 0, 0, "", "");  // the fraction is not paid
    a.body["amount"] = whole;
    a.message = "Prize credited";
    return a;
  }
  if (kind == "referral") {
    const std::string code = trimmedLower(textField(body, "code", kMaxCode));
    if (code.empty()) throw Refusal{400, "No Invite? Cancel the dialog"};
    auto owner = dir_.codeOwner ? dir_.codeOwner(code) : std::nullopt;
    if (!owner) throw Refusal{404, "User not found, ensure the referral code is correct"};
    if (owner->uid == b.uid) throw Refusal{409, "You cannot use your own refferal code"};
    b.referredBy = owner->uid;  // the last code entered names the inviter
    b.version += 1;
    // Each code entered is remembered, even after a later one has replaced the inviter; mirror()
    // gives a node for every one.
    tx_.exec("INSERT OR IGNORE INTO economy_codes(code, invitee) VALUES($1, $2)", {code, b.uid});
    line(b, "referral", 0, 0, 0, "", "");
    a.body["name"] = owner->name;
    a.message = "You were invited by " + owner->name;
    return a;
  }
  if (kind == "invites") {
    const Json info = dir_.info ? dir_.info() : Json();
    // The reward per invitee in whole tokens. A missing or unreadable invite_reward gives 0, to
    // which the country's 100 may be added.
    int64_t reward = wholeOf(child(info, "invite_reward"));
    const Json rec = dir_.record ? dir_.record(b.uid) : Json();
    const Json& country = child(rec, "country");
    if (country.is_string() && bonusCountry(country.get<std::string>())) reward += 100;
    // Invitees who entered the code before the book kept referrals: their books open from
    // their records (which name their inviter).
    const Json& code = child(rec, "refID");
    if (code.is_string() && !code.get<std::string>().empty() && dir_.claimsOf && dir_.record)
      for (const auto& invitee : dir_.claimsOf(code.get<std::string>()))
        if (invitee != b.uid && validKey(invitee) && !exists(invitee) &&
            dir_.record(invitee).is_object())
          open(invitee);
    // Asked after the loop above, so that the books it opened are included.
    auto due = tx_.query(
        "SELECT uid FROM economy_books WHERE referred_by = $1 AND referral_paid = 0 "
        "AND uid <> $1 ORDER BY uid",
        {b.uid});
    // A player whose record the operator deleted earns their inviter nothing.
    auto gone = [&](const std::string& uid) {
      return dir_.record && !dir_.record(uid).is_object();
    };
    due.erase(
        std::remove_if(due.begin(), due.end(), [&](const SqlRow& r) { return gone(r.text(0)); }),
        due.end());
    std::set<std::string> paidNow;
    // Marking the invitees in the same transaction as the award counts each one once. paidTo keeps
    // who was paid, even if the invitee enters another code later.
    for (const auto& r : due) {
      paidNow.insert(r.text(0));
      Book invitee = load(r.text(0));
      invitee.referralPaid = 1;
      invitee.paidTo = b.uid;
      save(invitee);
    }
    // One award covers them all: 3 invitees at 150 tokens pay 450 on a single line. With a reward
    // of 0 nothing is paid, but the version still goes up, because the invites in the record
    // change.
    const int64_t n = static_cast<int64_t>(due.size());
    if (n > 0 && reward > 0)
      award(b, reward * n, " for " + std::to_string(n) + " referrals", "referrals");
    else if (n > 0)
      b.version += 1;
    a.body["paid"] = n;
    a.body["amount"] = reward * n;
    // The list shows each invitee's name and picture and whether they have paid out.
    Json list = Json::array();
    for (const auto& r : tx_.query(
             "SELECT uid, paid_to FROM economy_books WHERE (referred_by = $1 OR paid_to = $1) "
             "AND uid <> $1 ORDER BY uid",
             {b.uid})) {
      const Json inv = dir_.record ? dir_.record(r.text(0)) : Json();
      if (dir_.record && !inv.is_object()) continue;
      const Json& name = child(inv, "name");
      const Json& photo = child(inv, "photoUrl");
      list.push_back({{"id", r.text(0)},
                      {"name", name.is_string() ? name.get<std::string>() : ""},
                      {"photoUrl", photo.is_string() ? photo.get<std::string>() : ""},
                      {"paid", !r.text(1).empty()},
                      {"paidNow", paidNow.count(r.text(0)) > 0}});
    }
    a.body["invitees"] = list;
    a.message = std::to_string(n) + " referrals paid";
    return a;
  }
  if (kind == "buy") {
    const std::string id = textField(body, "char", 32);
    auto it =
        std::find_if(shop().begin(), shop().end(), [&](const auto& c) { return c.first == id; });
    if (it == shop().end()) throw Refusal{404, "No such character"};
    if (!tx_.query("SELECT 1 FROM economy_chars WHERE uid = $1 AND id = $2", {b.uid, id}).empty())
      throw Refusal{409, "Already owned"};
    if (b.gems < it->second) throw Refusal{402, "You don't have enough Gems"};
    b.gems -= it->second;
    b.version += 1;
    tx_.exec("INSERT INTO economy_chars(uid, id) VALUES($1, $2)", {b.uid, id});
    // Negative, so that the ledger's gems still add up to the balance.
    line(b, "buy", 0, -it->second, 0, "", "");
    a.message = "Purchased " + id;
    return a;
  }
  if (kind == "withdraw") {
    // The amount is in whole tokens; the book, the ledger and the request row hold it times 100.
    const int64_t amount = integerField(body, "amount");
    const std::string account = textField(body, "account", kMaxAccount);
    if (amount <= 0 || amount > kMaxWithdrawal) throw Refusal{400, "Not an amount"};
    if (account.empty()) throw Refusal{400, "Enter your payout account"};
    for (unsigned char c : account)
      if (c < 0x20) throw Refusal{400, "Enter your payout account"};
    const Json info = dir_.info ? dir_.info() : Json();
    const int64_t paydate = wholeOf(child(info, "paydate"));
    if (paydate != 0)
      throw Refusal{409, "Payments will resume on the " + std::to_string(paydate) + "th"};
    if (b.cash < amount * 100)
      throw Refusal{402, "You don't have up to " + std::to_string(amount) + " cash tokens"};
    b.cash -= amount * 100;
    b.cashxOut += amount * 100;
    b.version += 1;
    const int n = freeNumber(b.uid, [this](int k) { return withdrawalKey(now_, k); });
    // Withdrawing all of 100 tokens writes -10000 without a key and then +500 with the key. The
    // ledger then sums to the 500 in the book, and the history shows one entry, with the balance
    // of 5.
    if (b.cash == 0) {
      // An emptied wallet holds 5, on a line of its own so that the books add up.
      line(b, "withdraw", -amount * 100, 0, amount * 100, "", "");
      b.cash = 500;
      line(b, "floor", 500, 0, 0, withdrawalKey(now_, n), withdrawalInfo(amount * 100, b.cash));
    } else {
      line(b, "withdraw", -amount * 100, 0, amount * 100, withdrawalKey(now_, n),
           withdrawalInfo(amount * 100, b.cash));
    }
    // Day and key are also the path under which mirror() places the request, and what
    // settleWithdrawal() finds it by.
    const std::string day = utcDate(now_), key = b.uid + transactionTag(n);
    tx_.exec(
        "INSERT INTO economy_withdrawals(day, key, uid, amount, account, date, balance, status, "
        "ledger_key) VALUES($1, $2, $3, $4, $5, $6, $7, 'pending', $8)",
        {day, key, b.uid, amount * 100, account, utcStamp(now_), b.cash, withdrawalKey(now_, n)});
    a.body["request"] = {{"day", day}, {"key", key}};
    a.message = "Withdrawal request sent successfully!";
    return a;
  }
  throw Refusal{400, "Unknown claim \"" + kind + "\""};
}

// Builds what the tree should show for this player: `user` holds the keys of the record, `others`
// the nodes elsewhere, under withdrawals and invites. It writes nothing to the tree, though load()
// may open a book.
MirrorImage Economy::mirror(const std::string& uid) {
  Book b = load(uid);
  MirrorImage m;
  m.uid = uid;
  m.version = b.version;
  Json& u = m.user;
  u["cash"] = amountNumber(b.cash);
  u["gems"] = b.gems;
  u["todays_gems"] = b.todaysGems;
  u["todays_cash"] = b.todaysCash;
  u["today"] = b.today;
  u["rewardDayXY"] = b.rewardDay;
  u["unpaidDay"] = b.unpaidDay;
  u["pendingCash"] = amountNumber(b.pendingCash);
  u["cashx_out"] = amountNumber(b.cashxOut);
  u["watched"] = b.watched;
  u["referredBy"] = b.referredBy;
  u["bookVersion"] = b.version;
  Json chars = Json::object();
  for (const auto& r : tx_.query("SELECT id FROM economy_chars WHERE uid = $1", {uid}))
    chars[r.text(0)] = Json{{"id", r.text(0)}};
  u["char"] = chars;
  Json paid = Json::object();
  for (const auto& r : tx_.query("SELECT uid FROM economy_books WHERE paid_to = $1", {uid}))
    paid[r.text(0)] = Json{{"id", r.text(0)}};
  // An empty list is given as null rather than as an empty object, here and for the two lists
  // below.
  u["invites"] = paid.empty() ? Json() : paid;
  Json ledger = Json::object();
  // The newest line of a key is the one shown (today's collection is rewritten).
  for (const auto& r : tx_.query(
           "SELECT key, date, info FROM economy_ledger WHERE uid = $1 AND key <> '' ORDER BY seq",
           {uid}))
    ledger[r.text(0)] = Json{{"date", r.text(1)}, {"info", r.text(2)}};
  u["transactions"] = ledger.empty() ? Json() : ledger;
  Json statuses = Json::object();
  for (const auto& r :
       tx_.query("SELECT day, key, amount, account, date, balance, status, ledger_key "
                 "FROM economy_withdrawals WHERE uid = $1",
                 {uid})) {
    statuses[r.text(7)] = r.text(6);
    m.others.push_back({{"withdrawals", r.text(0), r.text(1)},
                        Json{{"date", r.text(4)},
                             {"status", r.text(6)},
                             {"info", requestInfo(r.integer(2), uid, r.text(3), r.integer(5))}}});
  }
  // Each withdrawal's status by its ledger key, for the player's history.
  u["withdrawalStatus"] = statuses.empty() ? Json() : statuses;
  for (const auto& r : tx_.query("SELECT code FROM economy_codes WHERE invitee = $1", {uid}))
    m.others.push_back({{"invites", r.text(0), uid}, Json{{"id", uid}}});
  return m;
}

// Forgets the player's book and builds it anew from the record as it is now. Stored answers and
// tickets go too, so an old request id would count as new. Other players' books stay, and so does
// what their paid_to says about this player.
void Economy::reopen(const std::string& uid) {
  for (const char* sql :
       {"DELETE FROM economy_books WHERE uid = $1", "DELETE FROM economy_ledger WHERE uid = $1",
        "DELETE FROM economy_requests WHERE uid = $1", "DELETE FROM economy_chars WHERE uid = $1",
        "DELETE FROM economy_withdrawals WHERE uid = $1",
        "DELETE FROM economy_codes WHERE invitee = $1",
        "DELETE FROM economy_tickets WHERE uid = $1"})
    tx_.exec(sql, {uid});
  Book b = open(uid);
  b.version = 1;  // above what the record shows
  save(b);
}

std::vector<std::string> Economy::players() {
  std::vector<std::string> out;
  for (const auto& r : tx_.query("SELECT uid FROM economy_books ORDER BY uid"))
    out.push_back(r.text(0));
  return out;
}

// Replaces the waiting prize instead of adding to it; the prize claim pays it out later. The line
// has zero amounts because no balance has moved yet.
void Economy::setPrize(const std::string& uid, int64_t hundredths) {
  Book b = load(uid);
  b.pendingCash = hundredths;
  b.version += 1;
  save(b);
  line(b, "prize-set", 0, 0, 0, "", "");
}

std::string Economy::requestOwner(const std::string& day, const std::string& key) {
  auto rows =
      tx_.query("SELECT uid FROM economy_withdrawals WHERE day = $1 AND key = $2", {day, key});
  return rows.empty() ? "" : rows[0].text(0);
}

// Moves a request from pending to paid or refused and returns its player. A request in any other
// state is refused, so a second call cannot return the money twice. The version goes up for paid
// as well, because the mirrored status changes.
std::string Economy::settleWithdrawal(const std::string& day, const std::string& key,
                                      const std::string& status) {
  if (status != "paid" && status != "refused") throw Refusal{400, "A status is paid or refused"};
  auto rows =
      tx_.query("SELECT uid, amount, status FROM economy_withdrawals WHERE day = $1 AND key = $2",
                {day, key});
  if (rows.empty()) throw Refusal{404, "No withdrawal request \"" + key + "\" on " + day};
  if (rows[0].text(2) != "pending") throw Refusal{409, "That request is " + rows[0].text(2)};
  const std::string uid = rows[0].text(0);
  const int64_t amount = rows[0].integer(1);
  tx_.exec("UPDATE economy_withdrawals SET status = $3 WHERE day = $1 AND key = $2",
           {day, key, status});
  Book b = load(uid);
  b.version += 1;
  if (status == "refused") {
    // The withdrawn column gets a negative amount: refusing 100 tokens writes cash +10000 and
    // withdrawn -10000, which keeps both sums in step with the book.
    b.cash += amount;
    b.cashxOut -= amount;
    const int n = freeNumber(uid, [this](int k) { return awardKey(now_, k); });
    line(b, "refund", amount, 0, -amount, awardKey(now_, n),
         awardInfo(amount, " returned: withdrawal refused", b.cash));
  }
  save(b);
  return uid;
}

// Compares the book with its ledger's sums, its withdrawal requests and the nodes that the tree
// holds. It gathers the differences as text and corrects none of them.
std::vector<AuditLine> Economy::audit(const std::string& uid, const Json& stored,
                                      const std::function<Json(const Path&)>& storedNode) {
  std::vector<AuditLine> out;
  auto add = [&](std::string what) { out.push_back({uid, std::move(what)}); };
  auto sums = tx_.query(
      "SELECT COALESCE(SUM(cash), 0), COALESCE(SUM(gems), 0), COALESCE(SUM(withdrawn), 0) "
      "FROM economy_ledger WHERE uid = $1",
      {uid});
  Book b = load(uid);
  if (sums[0].integer(0) != b.cash)
    add("cash " + amountText(b.cash) + " but its ledger adds up to " +
        amountText(sums[0].integer(0)));
  if (sums[0].integer(1) != b.gems)
    add("gems " + std::to_string(b.gems) + " but its ledger adds up to " +
        std::to_string(sums[0].integer(1)));
  if (sums[0].integer(2) != b.cashxOut)
    add("cashx_out " + amountText(b.cashxOut) + " but its ledger adds up to " +
        amountText(sums[0].integer(2)));
  // Refused requests are left out here, and their refund line takes the same amount off the
  // ledger's withdrawn sum.
  auto reqs = tx_.query(
      "SELECT COALESCE(SUM(amount), 0) FROM economy_withdrawals WHERE uid = $1 AND "
      "status IN ('pending', 'paid')",
      {uid});
  // Withdrawals made before the book opened have no requests in it.
  auto opened = tx_.query(
      "SELECT COALESCE(SUM(withdrawn), 0) FROM economy_ledger WHERE uid = $1 AND kind = 'opening'",
      {uid});
  // With 2000 withdrawn before the opening and 12000 in all, 10000 was debited through the book,
  // and the requests must hold just that.
  const int64_t debited = sums[0].integer(2) - opened[0].integer(0);
  if (reqs[0].integer(0) != debited)
    add("pending and paid requests hold " + amountText(reqs[0].integer(0)) +
        " but the withdrawals debited " + amountText(debited));
  // An opening balance the old ledger does not explain: its newest line's balance differs.
  for (const auto& r :
       tx_.query("SELECT cash FROM economy_ledger WHERE uid = $1 AND kind = 'opening'", {uid})) {
    // The balance is the text after the last "Bal: " in the newest history line. With no history,
    // or no such mark, it stays empty and the opening balance is reported.
    std::string newest;
    for (const auto& h : tx_.query(
             "SELECT info FROM economy_ledger WHERE uid = $1 AND kind = 'history' ORDER BY key "
             "DESC LIMIT 1",
             {uid}))
      newest = h.text(0);
    const auto at = newest.rfind("Bal: ");
    const std::string bal = at == std::string::npos ? "" : newest.substr(at + 5);
    if (bal != amountText(r.integer(0)))
      add("opening balance " + amountText(r.integer(0)) +
          " is not explained by the record's ledger (review before paying)");
  }
  MirrorImage m = mirror(uid);
  for (auto it = m.user.begin(); it != m.user.end(); ++it) {
    // Both sides pass through normalize() alike, so that a difference of form alone is not
    // reported.
    const Json& have = child(stored, it.key().c_str());
    Json want = normalize(*it, Json(), 0, 0);
    if (normalize(have, Json(), 0, 0) != want)
      add("record key \"" + it.key() + "\" is " + (have.is_null() ? "missing" : have.dump()) +
          ", the book holds " + (it->is_null() ? "nothing" : it->dump()));
  }
  for (const auto& [path, value] : m.others) {
    const Json have = storedNode ? storedNode(path) : Json();
    if (normalize(have, Json(), 0, 0) != normalize(value, Json(), 0, 0))
      add("node " + displayPath(path) + " differs from the book");
  }
  return out;
}

}  // namespace pobo::cloud::backend
