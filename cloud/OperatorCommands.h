#pragma once
// The operator's commands on the local cloud's data file: the withdrawal requests players
// leave under withdrawals/<UTC date>/<user id>Txn ID:<n> (list them, settle them) and the
// operator-owned keys of a player's record ("leg", "pendingCash"). Each command refuses an
// unknown user or request with a message and changes nothing then. They run in one store
// transaction each, so a game writing at the same time never sees half a change.
#include <optional>
#include <string>
#include <vector>

#include "cloud/LocalCloud.h"

namespace pobo::cloud {

struct OperatorResult {
  int code = 0;     // the process exit code: 0 done, 1 refused
  std::string out;  // for stdout
  std::string err;  // the reason of a refusal, for stderr
};

// Runs `command` (the verb and its arguments) when it is one of these commands:
//   withdrawals [DATE]              list the requests of DATE (yyyy-MM-dd) or of every date
//   withdrawal-status DATE KEY STATUS
//                                   set a request's status ("paid", "refused", ...)
//   leg UID true|false              mark a player verified (the text "true") or not
//   pending-cash UID AMOUNT         set the prize cash tokens waiting for a player
//   password EMAIL                  print a one-time password for the account (changed at its
//                                   first sign-in)
//   pending-cash UID AMOUNT         set the prize cash tokens waiting for a player (the book's)
//   audit [UID] [--repair]          check the players' books; rewrite their records from them
// The listing marks each request that is not in the backend's book or whose player's book
// does not reconcile; paid and refused requests of the book are settled there.
// nullopt when the verb is none of them.
std::optional<OperatorResult> runOperatorCommand(LocalCloud& cloud,
                                                 const std::vector<std::string>& command);

// The usage lines of these commands for --help.
const char* operatorCommandsHelp();

}  // namespace pobo::cloud
