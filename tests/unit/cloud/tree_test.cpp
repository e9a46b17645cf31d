/*
 * Checks the pure functions beneath the cloud's database, with no server or store involved.
 * Digests and base64 are compared with known texts. The tree functions are followed in both
 * directions: normalize() turns incoming JSON into the stored form, where arrays are objects with
 * index keys, and toWire() turns suitable objects back into arrays. Keys and paths are held to
 * their limits on both sides of the boundary. The last two tests fix the sort order of keys and
 * values by comparing neighbours in lists that are already sorted.
 */
#include <gtest/gtest.h>

#include "cloud/Query.h"
#include "cloud/Sha256.h"
#include "cloud/Tree.h"

namespace {

using pobo::cloud::Json;

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in, hex;
  };
  // The lengths sit around the padding of a 64-byte block. 55 bytes are the most that fit in one
  // block with the marker byte and the 8-byte length (55 + 1 + 8 = 64), the 56-byte text needs a
  // second block, and 64 bytes fill one exactly.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) EXPECT_EQ(pobo::cloud::sha256Hex(c.in), c.hex) << c.in.size();
  const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a'};
  // Four bytes leave one over after a group of three, hence two padding signs; five leave two
  // over, hence one. The URL form drops the padding.
  EXPECT_EQ(pobo::cloud::base64(bytes, 4), "Zm9vYg==");
  EXPECT_EQ(pobo::cloud::base64(bytes, 5), "Zm9vYmE=");
  EXPECT_EQ(pobo::cloud::base64Url(bytes, 4), "Zm9vYg");
}

TEST(TreeArrays, ArrayRuleOnRead) {
  struct Case {
    const char* stored;
    const char* wire;
  };
  // An object is read as an array when its keys are all plain non-negative integers and the
  // largest is below twice their number; gaps are filled with null. The rule also applies to
  // nested objects.
  const Case cases[] = {
      {R"({"0":"a","1":"b"})", R"(["a","b"])"},
      {R"({"0":"a","2":"c"})", R"(["a",null,"c"])"},       // largest 2 < 2*2
      {R"({"0":"a","3":"d"})", R"(["a",null,null,"d"])"},  // largest 3 < 2*2
      {R"({"0":"a","4":"e"})", R"({"0":"a","4":"e"})"},    // largest 4 = 2*2
      {R"({"1":"b"})", R"([null,"b"])"},
      {R"({"2":"c"})", R"({"2":"c"})"},  // largest 2 = 2*1
      {R"({"1":"b","2":"c"})", R"([null,"b","c"])"},
      {R"({"00":"a","1":"b"})", R"({"00":"a","1":"b"})"},  // not canonical
      {R"({"0":"a","x":"b"})", R"({"0":"a","x":"b"})"},
      {R"({"k":{"0":1,"1":2}})", R"({"k":[1,2]})"},
      {R"({"-1":"a","0":"b"})", R"({"-1":"a","0":"b"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pobo::cloud::toWire(Json::parse(c.stored)), Json::parse(c.wire)) << c.stored;
}

TEST(TreeKeys, RefusedKeys) {
  // The limit is 768 bytes. Control characters, 0x7f and bytes that are not valid UTF-8 are
  // refused, while other non-ASCII text is allowed.
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},
      {"2026-01-02 10:00:00 Txn ID:1234", true},
      {"ünïcode", true},
      {"", false},
      {"a.b", false},
      {"a$", false},
      {"a#", false},
      {"a[", false},
      {"a]", false},
      {"a/b", false},
      {std::string("a\x01", 2), false},
      {"a\x7f", false},
      {"\xff\xfe", false},
      {std::string(768, 'k'), true},
      {std::string(769, 'k'), false},
  };
  for (const auto& [key, ok] : cases) EXPECT_EQ(pobo::cloud::validKey(key), ok) << key;
}

TEST(TreeKeys, PathDepthLimit) {
  std::string deep;
  for (int i = 0; i < 32; ++i) deep += "/k";
  EXPECT_TRUE(pobo::cloud::splitPath(deep, true).has_value());
  EXPECT_FALSE(pobo::cloud::splitPath(deep + "/k", true).has_value());
  Json leaf = 1;
  // The last argument is the depth the value is written at. A leaf at 32 still fits, but an object
  // there would put its child at 33.
  EXPECT_NO_THROW(pobo::cloud::normalize(leaf, nullptr, 0, 32));
  EXPECT_THROW(pobo::cloud::normalize(Json{{"k", 1}}, nullptr, 0, 32), pobo::cloud::WriteRefused);
}

TEST(TreeValues, NormalizeDropsEmptiesAndRefusesNonFinite) {
  // Dropping works from the inside out: both elements of "c" vanish, which leaves "c" empty, so it
  // goes as well, and the root ends up as null.
  EXPECT_EQ(
      pobo::cloud::normalize(Json::parse(R"({"a":{},"b":null,"c":[null,{}]})"), nullptr, 0, 0),
      Json(nullptr));
  // The null leaves a gap and the later element keeps its index: "z" stays at "2".
  EXPECT_EQ(pobo::cloud::normalize(Json::parse(R"(["x",null,"z"])"), nullptr, 0, 0),
            Json::parse(R"({"0":"x","2":"z"})"));
  EXPECT_THROW(pobo::cloud::normalize(Json(std::numeric_limits<double>::infinity()), nullptr, 0, 0),
               pobo::cloud::WriteRefused);
  // One byte over 10 MiB in a single string is refused.
  EXPECT_THROW(pobo::cloud::normalize(Json(std::string(10 * 1024 * 1024 + 1, 'x')), nullptr, 0, 0),
               pobo::cloud::WriteRefused);
}

TEST(QueryOrder, KeyOrderPutsInt32KeysFirst) {
  // Each key sorts before the next one.
  const char* keys[] = {"-2147483648", "-5", "0",          "9", "10", "2147483647",
                        "-0",          "01", "2147483648", "A", "a",  "b"};
  // Integer keys compare as numbers, so "9" comes before "10". "-0", "01" and "2147483648" are not
  // plain 32-bit integers and sort as text after them. Both directions are checked so that the
  // comparison stays antisymmetric.
  for (size_t i = 0; i + 1 < std::size(keys); ++i) {
    EXPECT_LT(pobo::cloud::compareKeys(keys[i], keys[i + 1]), 0) << keys[i] << " " << keys[i + 1];
    EXPECT_GT(pobo::cloud::compareKeys(keys[i + 1], keys[i]), 0);
  }
}

TEST(QueryOrder, ValueOrderByType) {
  // Types rank as null, false, true, numbers, strings, objects; within numbers and strings the
  // values decide, as in -3, 1.5, 2.
  const Json values[] = {nullptr, false, true, -3, 1.5, 2, "", "a", "b", Json{{"k", 1}}};
  EXPECT_LT(pobo::cloud::compareValues(nullptr, &values[1]), 0);  // missing sorts with null
  EXPECT_EQ(pobo::cloud::compareValues(nullptr, &values[0]), 0);
  for (size_t i = 0; i + 1 < std::size(values); ++i)
    EXPECT_LT(pobo::cloud::compareValues(&values[i], &values[i + 1]), 0) << values[i].dump();
}

}  // namespace
