#pragma once
// The game's side of the tournament backend's messages (the records are in
// wire/BackendMessages.h): answers are read with parseResponse<T>() (by key, with defaults),
// a start answer's stage with StageObjectsModel::fromData(), and bodies are masked for the log.
#include <functional>
#include <string>
#include <vector>

#include "wire/BackendMessages.h"

namespace pobo {

struct StageObjectsModel {
  using StageObject = pobo::StageObject;
  std::vector<StageObject> stageObjects;

  // Reads a start answer's "data" text as {"stageObjects": data}; an unreadable text gives
  // an empty stage and a log line.
  static StageObjectsModel fromData(const std::string& data);

  template <class V>
  void fields(V& v) {
    v("stageObjects", stageObjects);
  }
};

namespace backend_messages {
// Hands `body` to `read` when it is a JSON object; else false and one log line naming `what`.
bool readObject(const std::string& body, const char* what,
                const std::function<void(const nlohmann::json&)>& read);
// The message of a failed record made from an unreadable answer.
extern const char* kUnreadable;
}  // namespace backend_messages

// An answer body as T. A body that is not a JSON object gives a failed record (both flags
// false, message kUnreadable) and a log line.
template <class T>
T parseResponse(const std::string& body) {
  T record{};
  if (!backend_messages::readObject(
          body, "answer", [&](const nlohmann::json& j) { json_fields::Reader::read(j, record); }))
    record.message = backend_messages::kUnreadable;
  return record;
}

// An answer body fit for the log: the value of the backend token (a credential) masked.
std::string bodyForLog(const std::string& body);

}  // namespace pobo
