/*
 * Builds player records, turns them into JSON and lower-cases display names. A new player's name
 * passes through lowerCased, which decodes UTF-8, maps each code point with lowerCodePoint and
 * encodes it again. newRecordUser makes the record, and initialRecord adds the starting cash
 * before giving its JSON.
 */
#include "account/User.h"

#include "account/CloudValues.h"
#include "platform/text/Utf8.h"

namespace pobo {
namespace {

uint32_t lowerCodePoint(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // In these ranges the small letter lies 32 higher, as with U+0410 and U+0430. U+00D7 is the
  // multiplication sign and U+03A2 is unassigned, so both are left out.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178 &&
      c != 0x17F) {
    // Latin Extended-A pairs capitals with the next code point, the parity flipping at U+0139.
    bool odd = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    // Only capitals move: U+0100 is even and becomes U+0101, which stays as it is; from U+0139 the
    // odd ones are capitals, so U+0139 becomes U+013A.
    if ((c % 2 == 1) == odd) return c + 1;
  }
  return c;
}

}  // namespace

User::User(std::string id_, std::string name_, std::string email_, std::string photoUrl_,
           int32_t score_)
    : name(std::move(name_)),
      id(std::move(id_)),
      email(std::move(email_)),
      photoUrl(std::move(photoUrl_)),
      score(score_) {}

nlohmann::ordered_json User::toJson() const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json j;
  j["name"] = name;
  j["id"] = id;
  j["refID"] = refID;
  j["referredBy"] = referredBy;
  j["email"] = email;
  j["photoUrl"] = photoUrl;
  j["score"] = score;
  j["gems"] = gems;
  j["cash"] = floatJson(cash);
  j["games"] = games;
  return j;
}

std::string lowerCased(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
      out += text[i++];  // not UTF-8: keep the byte
      continue;
    }
    // The mask drops the length bits of the lead byte, and each following byte adds six bits. C3
    // 89 gives 3, then 3 * 64 + 9 = 0xC9, which is lowered to 0xE9.
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (size_t j = 1; j < len; ++j) {
      auto cc = static_cast<unsigned char>(text[i + j]);
      ok = ok && (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is copied; the next byte is then tried as a start of its own.
      out += text[i++];
      continue;
    }
    out += utf8::encode(static_cast<char32_t>(lowerCodePoint(cp)));
    i += len;
  }
  return out;
}

User newRecordUser(const std::string& userId, const std::string& displayName,
                   const std::string& email, const std::string& photoUrl, int32_t localBest) {
  return User(userId, lowerCased(displayName), email, photoUrl, localBest);
}

nlohmann::ordered_json initialRecord(User& me) {
  // Changes the caller's object too, so it agrees with the JSON returned.
  me.cash = 5;
  return me.toJson();
}

}  // namespace pobo
