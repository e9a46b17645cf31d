#pragma once
// How the game reads and writes values of its cloud records. A reader takes a stored value,
// turns it into text and parses that text, so a number and its decimal text read the same
// ("50" and 50 are both 50), an integer key holding 12.5 reads as missing, and only the text
// "true" is a set flag (a JSON boolean reads back as the text "True").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pobo {

// The text of a stored value: strings as they are, integers in decimal, other numbers in the
// shortest form that reads back the same ("12.5", 300.0 as "300"), booleans "True"/"False",
// objects and arrays as JSON text; nothing for an absent value (null).
std::optional<std::string> cloudText(const nlohmann::json& value);

// 32-bit integer text: optional blanks around, an optional sign, digits only.
std::optional<int32_t> parseCloudInt(std::string_view text);
// 32-bit float text: optional blanks around, sign, digits, point, exponent; finite only.
std::optional<float> parseCloudFloat(std::string_view text);

std::optional<int32_t> readCloudInt(const nlohmann::json& value);
std::optional<float> readCloudFloat(const nlohmann::json& value);
std::optional<std::string> readCloudText(const nlohmann::json& value);
// Set only when the value is the text "true".
bool readCloudFlag(const nlohmann::json& value);

// a + b held in 32 bits: the nearest end of the range instead of an overflow.
int32_t addClamped(int32_t a, int64_t b);

// Shortest plain decimal form of an amount: whole amounts without a point ("300"), others
// with one ("12.5"); never an exponent.
std::string amountText(float amount);
// The JSON number written for a 32-bit float amount: its shortest decimal (12.3f as 12.3,
// not 12.300000190734863). Not finite: null, which must not be written.
nlohmann::json floatJson(float amount);

}  // namespace pobo
