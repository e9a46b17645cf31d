#pragma once
// The caption table behind Strings: one row of 35 texts per language. A null text means the
// language does not set that key (the field keeps its previous text).

namespace pobo::strings_table {

constexpr int kLanguageCount = 8;
constexpr int kKeyCount = 35;

struct Captions {
  const char* menuLabel;
  const char* menuText1;
  const char* menuText2;
  const char* menuText3;
  const char* menuText4;
  const char* signInText;
  const char* signInText2;
  const char* multiMenuText2;
  const char* multiMenuText3;
  const char* gameTut;
  const char* gameOverText;
  const char* lbText2;
  const char* lbText3;
  const char* lbText4;
  const char* lbHrsLeft;
  const char* lbMinsLeft;
  const char* lbInfoText;
  const char* invText;
  const char* invText2;
  const char* ernMoreText;
  const char* invFriendsText;
  const char* profileLabel;
  const char* profileText2;
  const char* profileText3;
  const char* profileText4;
  const char* profileText5;
  const char* profileText6;
  const char* profileText7;
  const char* withdrwlText1;
  const char* withdrwlText2;
  const char* withdrwlText3;
  const char* shopText1;
  const char* shopText2;
  const char* claimText;
  const char* backText;
};

// Rows in the order of kLanguageNames.
extern const char* const kLanguageNames[kLanguageCount];
extern const Captions kCaptions[kLanguageCount];

}  // namespace pobo::strings_table
