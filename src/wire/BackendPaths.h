#pragma once
// The tournament backend's paths, below its base address. The game builds its addresses from
// them and the backend's route table answers them; a path that ends in a page or an id takes
// it as one more segment ("<kRoyalRumbleInit>/<id>").
namespace pobo::backend_paths {

inline constexpr const char* kSignIn = "/auth/facebook";
inline constexpr const char* kProfile = "/user";
inline constexpr const char* kLeaderBoard = "/leader-board";
inline constexpr const char* kMatchHistory = "/match/entered";

inline constexpr const char* kRoyalRumbleSearch = "/match/royal-rumble/search";  // /<page>
inline constexpr const char* kRoyalRumbleCreate = "/match/royal-rumble/create";
inline constexpr const char* kRoyalRumbleJoin = "/match/royal-rumble/join";
inline constexpr const char* kRoyalRumbleInit = "/match/royal-rumble/init";  // /<id>
inline constexpr const char* kRoyalRumbleSubmit = "/match/royal-rumble/submit";
inline constexpr const char* kRoyalRumblePlayers = "/match/royal-rumble/players";  // /<id>

inline constexpr const char* kOneVOne = "/match/one-v-one";  // /<id>: the match
inline constexpr const char* kOneVOnePair = "/match/one-v-one/pair";
inline constexpr const char* kOneVOneReady = "/match/one-v-one/ready";
inline constexpr const char* kOneVOneAlive = "/match/one-v-one/alive";
inline constexpr const char* kOneVOneSubmit = "/match/one-v-one/submit";
inline constexpr const char* kOneVOneCancel = "/match/one-v-one/cancel";

inline constexpr const char* kPayment = "/payments";  // /<reference>: the payment
inline constexpr const char* kPaymentStart = "/payments/start";
// A session naming the seed of the next online game; a game's replay, verified.
inline constexpr const char* kGameSession = "/games/session";
inline constexpr const char* kGames = "/games";
inline constexpr const char* kEconomy = "/economy";  // /<kind>: a claim on the player's book
inline constexpr const char* kEconomyBook = "/economy/book";         // the book's balances
inline constexpr const char* kPaymentWebhook = "/payments/webhook";  // the payment service's

}  // namespace pobo::backend_paths
