/*
 * Parses the backend's JSON texts without throwing, so that a bad body becomes a false result, an
 * empty stage or an unmasked copy of the text.
 */
#include "competitions/BackendMessages.h"

#include "platform/log/Log.h"

namespace pobo {

namespace backend_messages {

const char* kUnreadable = "The backend's answer could not be read";

bool readObject(const std::string& body, const char* what,
                const std::function<void(const nlohmann::json&)>& read) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next check
  // catches together with arrays and plain values.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Log::error(std::string("Backend: the ") + what + " is not a JSON object (" +
               std::to_string(body.size()) + " bytes)");
    return false;
  }
  read(j);
  return true;
}

}  // namespace backend_messages

StageObjectsModel StageObjectsModel::fromData(const std::string& data) {
  StageObjectsModel model;
  // The text "[]" becomes {"stageObjects":[]}. An empty text leaves the key without a value, which
  // does not parse, so the model stays empty.
  backend_messages::readObject(
      "{\"stageObjects\":" + data + "}", "stage",
      [&](const nlohmann::json& j) { json_fields::Reader::read(j, model); });
  return model;
}

std::string bodyForLog(const std::string& body) {
  // The ordered variant keeps the keys in the order they arrived, so the logged body differs
  // little from the received one.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return body;
  auto it = j.find(ResponseModel::kTokenKey);
  if (it == j.end() || (it->is_string() && it->get<std::string>().empty())) return body;
  *it = "***";
  return j.dump();
}

}  // namespace pobo
