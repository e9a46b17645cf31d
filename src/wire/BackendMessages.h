#pragma once
// The tournament backend's messages: one JSON object each way, each record listing its keys
// once. The game writes requests with toJson() (keys in field order) and reads answers by key
// (competitions/BackendMessages.h); the backend (cloud/backend) reads requests and writes its
// answers through the same records. Fees are in hundredths of the currency unit, times in
// milliseconds since 1970. A new message is one record here and one row in the backend's
// route table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/JsonFields.h"

namespace pobo {

// Writes any record of this file as JSON text.
template <class T>
std::string toJsonText(const T& record) {
  return json_fields::Writer::write(record).dump();
}

// The header every answer opens with.
struct ResponseModel {
  static constexpr const char* kTokenKey = "jtwToken";  // the backend token: a credential

  std::string message;
  bool isSuccessful = false;
  bool successful = false;
  std::string jtwToken;

  // Either flag counts.
  bool ok() const { return isSuccessful || successful; }

  template <class V>
  void fields(V& v) {
    v("message", message);
    v("isSuccessful", isSuccessful);
    v("successful", successful);
    v(kTokenKey, jtwToken);
  }
};

// A one-against-one match costs each player the stake plus this share of it.
constexpr int64_t kMatchFeePercent = 10;
// The fee of a stake, in the stake's unit (cut to a whole number).
constexpr int64_t matchFee(int64_t stake) {
  return stake * kMatchFeePercent / 100;
}

// Requests.

struct RoyalRumbleSearchRequest {
  std::string competitionName;
  int64_t minimumAmount = 0;  // whole currency units
  int64_t maximumAmount = 0;
  int64_t minimumPlayers = 0;  // 0: unlimited
  int64_t maximumPlayers = 0;
  std::string sortField;
  bool ascending = false;
  bool filter = false;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("competitionName", competitionName);
    v("minimumAmount", minimumAmount);
    v("maximumAmount", maximumAmount);
    v("minimumPlayers", minimumPlayers);
    v("maximumPlayers", maximumPlayers);
    v("sortField", sortField);
    v("ascending", ascending);
    v("filter", filter);
  }
};

struct MatchCreationRequest {
  std::string matchName;
  int64_t entryFee = 0;  // hundredths
  std::string matchType;
  int64_t maxPlayers = 0;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("matchName", matchName);
    v("entryFee", entryFee);
    v("matchType", matchType);
    v("maxPlayers", maxPlayers);
  }
};

struct MatchJoinRequest {
  std::string matchID;
  std::string userID;
  std::string matchType;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("matchID", matchID);
    v("userID", userID);
    v("matchType", matchType);
  }
};

struct MatchPlayedRequest {
  std::string matchID;
  std::string userID;
  std::vector<int64_t> scores;  // exactly one
  int64_t entryFee = 0;
  std::string matchType;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("matchID", matchID);
    v("userID", userID);
    v("scores", scores);
    v("entryFee", entryFee);
    v("matchType", matchType);
  }
};

struct FacebookLoginRequest {
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string id;
  std::string photoUrl;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("firstName", firstName);
    v("lastName", lastName);
    v("email", email);
    v("id", id);
    v("photoUrl", photoUrl);
  }
};

struct HighScoreRequest {
  int32_t score = 0;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("score", score);
  }
};

// One-against-one matches: the stake in hundredths; the entry is the stake plus its fee.
struct OneVOnePairRequest {
  int64_t stake = 0;
  std::string gameID;
  std::string rematchOf;  // "" or the finished match to play again with the same opponent

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("stake", stake);
    v("gameID", gameID);
    v("rematchOf", rematchOf);
  }
};

// ready and cancel.
struct OneVOneMatchRequest {
  std::string matchID;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("matchID", matchID);
  }
};

// alive (the heartbeat, with the score so far) and submit (the final score, once).
struct OneVOneScoreRequest {
  std::string matchID;
  int64_t score = 0;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("matchID", matchID);
    v("score", score);
  }
};

// Answers.

// A page of a search answer.
template <class Match>
struct SearchResponse : ResponseModel {
  int32_t number = 0;
  int32_t size = 0;
  int32_t numberOfElements = 0;
  std::vector<Match> content;
  bool hasContent = false;
  bool isFirst = false;
  bool isLast = false;
  bool hasNext = false;
  bool hasPrevious = false;
  int32_t totalPages = 0;
  int64_t getTotalElements = 0;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("number", number);
    v("size", size);
    v("numberOfElements", numberOfElements);
    v("content", content);
    v("hasContent", hasContent);
    v("isFirst", isFirst);
    v("isLast", isLast);
    v("hasNext", hasNext);
    v("hasPrevious", hasPrevious);
    v("totalPages", totalPages);
    v("getTotalElements", getTotalElements);
  }
};

// One tournament of a search answer. `Winner`: the one-against-one match object's extra
// "winner" flag.
template <bool Winner>
struct FormattedMatchOf {
  std::string id;
  std::string name;
  int64_t entryFee = 0;  // hundredths
  int64_t startTime = 0;
  std::string matchStatus;
  bool registered = false;
  std::string matchState;
  int32_t numberOfCompetitors = 0;
  std::string winners;
  int32_t competitorLimit = 0;
  bool winner = false;
  bool hasStarted = false;
  bool hasFinished = false;
  bool matchEnded = false;

  template <class V>
  void fields(V& v) {
    v("id", id);
    v("name", name);
    v("entryFee", entryFee);
    v("startTime", startTime);
    v("matchStatus", matchStatus);
    v("registered", registered);
    v("matchState", matchState);
    v("numberOfCompetitors", numberOfCompetitors);
    v("winners", winners);
    v("competitorLimit", competitorLimit);
    if constexpr (Winner) v("winner", winner);
    v("hasStarted", hasStarted);
    v("hasFinished", hasFinished);
    v("matchEnded", matchEnded);
  }
};

struct RoyalRumbleSearchResponse : SearchResponse<FormattedMatchOf<false>> {
  using FormattedMatch = FormattedMatchOf<false>;
};

struct MatchSearchResponse : SearchResponse<FormattedMatchOf<true>> {
  using FormattedMatch = FormattedMatchOf<true>;
};

// The answer to submit (and, read by the game, to create).
struct MatchEntryResponse : ResponseModel {};

// The answer to create: the new tournament's id.
struct MatchCreatedResponse : ResponseModel {
  std::string id;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("id", id);
  }
};

struct GameStageResponse : ResponseModel {
  std::string data;  // the text of a JSON array of stage objects

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("data", data);
  }
};

// One object of a tournament's stage; a start answer's "data" is the text of a JSON array of
// them.
struct StageObject {
  std::string item;  // "platform", "breakPlatform" or "spikes"
  float coordinate = 0;
  bool hasLife = false;

  template <class V>
  void fields(V& v) {
    v("item", item);
    v("coordinate", coordinate);
    v("hasLife", hasLife);
  }
};

// The first keys of a player in a players answer and of a rank in a leaderboard answer.
struct PlayerName {
  std::string firstName;
  std::string lastName;
  std::string photoUrl;
  std::string email;

  template <class V>
  void fields(V& v) {
    v("firstName", firstName);
    v("lastName", lastName);
    v("photoUrl", photoUrl);
    v("email", email);
  }
};

struct PlayersInMatchResponse : ResponseModel {
  struct Player : PlayerName {
    std::vector<int32_t> score;
    int64_t position = 0;
    bool me = false;  // the asking player's own row

    template <class V>
    void fields(V& v) {
      PlayerName::fields(v);
      v("score", score);
      v("position", position);
      v("me", me);
    }
  };
  std::vector<Player> winners;
  std::vector<Player> players;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("winners", winners);
    v("players", players);
  }
};

struct LeaderBoardResponse : ResponseModel {
  struct FormattedRank : PlayerName {
    int64_t score = 0;
    int64_t position = 0;

    template <class V>
    void fields(V& v) {
      PlayerName::fields(v);
      v("score", score);
      v("position", position);
    }
  };
  std::vector<FormattedRank> ranks;
  bool hasRank = false;
  FormattedRank userRank;
  bool isOnList = false;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("ranks", ranks);
    v("hasRank", hasRank);
    v("userRank", userRank);
    v("isOnList", isOnList);
  }
};

struct ProfileResponse : ResponseModel {
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string loginProvider;
  int64_t walletBalance = 0;  // hundredths
  int64_t wins = 0;
  int64_t losses = 0;
  int64_t draws = 0;
  int64_t highestScore = 0;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("firstName", firstName);
    v("lastName", lastName);
    v("email", email);
    v("loginProvider", loginProvider);
    v("walletBalance", walletBalance);
    v("wins", wins);
    v("losses", losses);
    v("draws", draws);
    v("highestScore", highestScore);
  }
};

// A payment the player starts: an amount in hundredths, through "paystack" or "walletsAfrica".
struct PaymentStartRequest {
  int64_t amount = 0;
  std::string channel;

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("amount", amount);
    v("channel", channel);
  }
};

// A payment as the backend holds it ("start" and "state" answers alike).
struct PaymentResponse : ResponseModel {
  std::string reference;
  int64_t amount = 0;  // hundredths
  std::string currency;
  // "started", "paid", "failed", "cancelled", "abandoned", "refund pending", "refunded";
  // "off" when the server takes no payments.
  std::string state;
  std::string checkoutUrl;     // the start answer's
  bool testMode = false;       // the test payment service: no money moves
  int64_t walletBalance = -1;  // the state answer's, hundredths

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("reference", reference);
    v("amount", amount);
    v("currency", currency);
    v("state", state);
    v("checkoutUrl", checkoutUrl);
    v("testMode", testMode);
    v("walletBalance", walletBalance);
  }
};

// The payment service's call to the backend's webhook, in the form of the leading African
// payment services (the local test service sends the same): "charge.success",
// "charge.failed" or "refund.processed". The backend trusts none of it but the signature: a
// charge is verified with the service before anything is credited.
struct PaymentWebhook {
  struct Data {
    std::string reference;              // the charge's payment
    std::string transaction_reference;  // the refunded payment
    int64_t amount = 0;                 // hundredths
    std::string currency;
    std::string status;

    template <class V>
    void fields(V& v) {
      v("reference", reference);
      v("transaction_reference", transaction_reference);
      v("amount", amount);
      v("currency", currency);
      v("status", status);
    }
  };
  std::string event;
  Data data;

  // A charge's call: "charge.success" (status "success") or "charge.failed" (`failedStatus`).
  static PaymentWebhook charge(bool succeeded, const std::string& reference, int64_t amount,
                               const std::string& currency,
                               const std::string& failedStatus = "failed") {
    PaymentWebhook call;
    call.event = succeeded ? "charge.success" : "charge.failed";
    call.data.reference = reference;
    call.data.amount = amount;
    call.data.currency = currency;
    call.data.status = succeeded ? "success" : failedStatus;
    return call;
  }

  std::string toJson() const { return toJsonText(*this); }
  template <class V>
  void fields(V& v) {
    v("event", event);
    v("data", data);
  }
};

// One player of a one-against-one match.
struct OneVOneHalf {
  std::string id;  // the player's uid
  std::string name;
  std::string photo;
  bool ready = false;
  int32_t score = 0;  // the submitted score, else the latest reported one
  bool submitted = false;

  template <class V>
  void fields(V& v) {
    v("id", id);
    v("name", name);
    v("photo", photo);
    v("ready", ready);
    v("score", score);
    v("submitted", submitted);
  }
};

struct OneVOneMatch {
  std::string matchID;
  std::string gameID;
  int64_t stake = 0;  // hundredths
  int64_t fee = 0;
  std::string state;  // "Waiting", "Paired", "Playing", "Finished", "Cancelled"
  std::string role;   // the asking player's: "Host" or "Client"
  OneVOneHalf host;
  std::optional<OneVOneHalf> client;  // none while waiting
  std::string winnerID;               // "", a uid, or "draw"
  int64_t prize = 0;                  // what the winner gets: both stakes

  template <class V>
  void fields(V& v) {
    v("matchID", matchID);
    v("gameID", gameID);
    v("stake", stake);
    v("fee", fee);
    v("state", state);
    v("role", role);
    v("host", host);
    v("client", client);
    v("winnerID", winnerID);
    v("prize", prize);
  }
};

// The answer of every one-against-one request.
struct OneVOneMatchResponse : ResponseModel {
  OneVOneMatch data;

  template <class V>
  void fields(V& v) {
    ResponseModel::fields(v);
    v("data", data);
  }
};

}  // namespace pobo
