/*
 * Fills a Country from a geolocation answer through a table of field names and decides by country
 * name whether the bonus applies.
 */
#include "account/Country.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace pobo {

std::optional<Country> Country::fromJson(const std::string& body) {
  // With exceptions switched off, malformed text gives a discarded value, which the object test
  // below turns into an empty result.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Country c;
  // The table points into c, so one loop can fill the members.
  const std::array<std::pair<const char*, std::string*>, 15> fields{{
      {"businessName", &c.businessName},
      {"businessWebsite", &c.businessWebsite},
      {"city", &c.city},
      {"continent", &c.continent},
      {"country", &c.country},
      {"countryCode", &c.countryCode},
      {"ipName", &c.ipName},
      {"ipType", &c.ipType},
      {"isp", &c.isp},
      {"lat", &c.lat},
      {"lon", &c.lon},
      {"org", &c.org},
      {"query", &c.query},
      {"region", &c.region},
      {"status", &c.status},
  }};
  for (auto [key, out] : fields) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    *out = it->is_string() ? it->get<std::string>() : it->dump();
  }
  return c;
}

bool Country::isBonusCountry(const std::string& name) {
  // A substring match, so "United Kingdom" and "United States" both pass.
  if (name.find("United") != std::string::npos) return true;
  for (const char* c : {"Germany", "France", "Canada", "Singapore", "Hong Kong"})
    if (name == c) return true;
  return false;
}

}  // namespace pobo
