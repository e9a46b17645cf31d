#pragma once
// The IP-geolocation answer: a JSON object whose fields are all text. Only continent, city
// and country are used.
#include <optional>
#include <string>

namespace pobo {

class Country {
 public:
  std::string businessName;
  std::string businessWebsite;
  std::string city;
  std::string continent;
  std::string country;
  std::string countryCode;
  std::string ipName;
  std::string ipType;
  std::string isp;
  std::string lat;
  std::string lon;
  std::string org;
  std::string query;
  std::string region;
  std::string status;

  // Reads the answer by field name; absent fields stay empty, a field that is not text
  // (lat and lon as numbers, say) is taken as its JSON text. Nothing when the body is not a
  // JSON object.
  static std::optional<Country> fromJson(const std::string& body);

  // Countries whose players earn the referral bonus: a name containing "United", or exactly
  // "Germany", "France", "Canada", "Singapore" or "Hong Kong" (case matters).
  static bool isBonusCountry(const std::string& name);
};

}  // namespace pobo
