#pragma once
// The operator's tournament-backend commands of pobo-cloud, on the data file:
//   backend credit UID AMOUNT   add AMOUNT (currency units, up to two decimals) to a player's
//                               backend balance, standing in for a payment
//   backend balance UID         print a player's backend balance
//   backend tournaments         list every tournament
//   backend matches             list every one-against-one match
//   backend settle              settle the tournaments whose time is up and the matches a
//                               player left
//   backend payments [UID]      list payments with their state
//   backend refund REFERENCE    refund a paid payment through the payment service
//   backend audit               check every player's wallet adds up (exit 2 when not)
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cloud/backend/TournamentBackend.h"

namespace pobo::cloud::backend {

extern const char* kOperatorCommandsHelp;

// `args` starts with "backend". Returns the exit status; messages go to `out` and `err`.
int runOperatorCommand(TournamentBackend& backend, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& err);

// "12.5" -> 1250 hundredths; nullopt for anything but a positive amount with at most two
// decimals.
std::optional<int64_t> parseAmount(const std::string& text);
// 1250 -> "12.50"
std::string formatAmount(int64_t hundredths);

}  // namespace pobo::cloud::backend
