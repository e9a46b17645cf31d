/*
 * Keeps the caption fields of Strings filled with the texts of one language, using two lists that
 * pair a key name with the address of its field. setLanguage() turns the language name into a
 * number with languageIndex(), then copies the matching table texts into the fields. text() hands
 * out those fields, while caption(), allCaptions() and uiCaptions() read the constant tables and
 * ignore the current language. A new caption therefore needs a field, an entry in one of the lists
 * and a text in the matching table.
 */
#include "screens/Strings.h"

#include <array>
#include <iterator>

#include "platform/log/Log.h"
#include "screens/StringsTable.h"
#include "screens/StringsUiTable.h"

namespace pobo {

namespace {

using strings_table::Captions;
using strings_table::kCaptions;
using strings_table::kKeyCount;
using strings_table::kLanguageCount;
using strings_table::kLanguageNames;

// Ties a key name to its place in a Captions row and to the field that shows it. The place is a
// member pointer, so one entry can read from the row of any language.
struct Key {
  const char* name;
  const char* Captions::*text;
  std::string* field;
};

// Name, row member and field all come from the one token k, so a misspelt key fails to compile
// instead of pairing the wrong texts.
#define POBO_STRINGS_KEY(k)       \
  Key {                           \
#k, &Captions::k, &Strings::k \
  }

// Needs exactly kKeyCount entries. One too many does not compile, but one too few does, and the
// last entry would then hold null pointers that the loops below dereference.
const std::array<Key, kKeyCount> kKeys = {
    POBO_STRINGS_KEY(menuLabel),      POBO_STRINGS_KEY(menuText1),
    POBO_STRINGS_KEY(menuText2),      POBO_STRINGS_KEY(menuText3),
    POBO_STRINGS_KEY(menuText4),      POBO_STRINGS_KEY(signInText),
    POBO_STRINGS_KEY(signInText2),    POBO_STRINGS_KEY(multiMenuText2),
    POBO_STRINGS_KEY(multiMenuText3), POBO_STRINGS_KEY(gameTut),
    POBO_STRINGS_KEY(gameOverText),   POBO_STRINGS_KEY(lbText2),
    POBO_STRINGS_KEY(lbText3),        POBO_STRINGS_KEY(lbText4),
    POBO_STRINGS_KEY(lbHrsLeft),      POBO_STRINGS_KEY(lbMinsLeft),
    POBO_STRINGS_KEY(lbInfoText),     POBO_STRINGS_KEY(invText),
    POBO_STRINGS_KEY(invText2),       POBO_STRINGS_KEY(ernMoreText),
    POBO_STRINGS_KEY(invFriendsText), POBO_STRINGS_KEY(profileLabel),
    POBO_STRINGS_KEY(profileText2),   POBO_STRINGS_KEY(profileText3),
    POBO_STRINGS_KEY(profileText4),   POBO_STRINGS_KEY(profileText5),
    POBO_STRINGS_KEY(profileText6),   POBO_STRINGS_KEY(profileText7),
    POBO_STRINGS_KEY(withdrwlText1),  POBO_STRINGS_KEY(withdrwlText2),
    POBO_STRINGS_KEY(withdrwlText3),  POBO_STRINGS_KEY(shopText1),
    POBO_STRINGS_KEY(shopText2),      POBO_STRINGS_KEY(claimText),
    POBO_STRINGS_KEY(backText),
};

#undef POBO_STRINGS_KEY

// Has no member pointer because these texts are found by name: uiRow() finds the row, and the
// language number then picks the text inside it.
struct UiKey {
  const char* name;
  std::string* field;
};

// The names are written by hand here, so the compiler does not check them against the fields. Each
// must equal a key in kUiRows to the letter, or setLanguage() skips the field silently. The length
// rule of kKeys holds here too, with 108 entries.
const std::array<UiKey, strings_table::kUiKeyCount> kUiKeys = {{
    {"settingsText", &Strings::settingsText},
    {"languageText", &Strings::languageText},
    {"oneVOneText", &Strings::oneVOneText},
    {"soundText", &Strings::soundText},
    {"musicText", &Strings::musicText},
    {"logOutText", &Strings::logOutText},
    {"closeText", &Strings::closeText},
    {"scoreLabel", &Strings::scoreLabel},
    {"bestLabel", &Strings::bestLabel},
    {"restartText", &Strings::restartText},
    {"menuButtonText", &Strings::menuButtonText},
    {"loadingText", &Strings::loadingText},
    {"watchVideoText", &Strings::watchVideoText},
    {"nameLabel", &Strings::nameLabel},
    {"emailLabel", &Strings::emailLabel},
    {"passwordLabel", &Strings::passwordLabel},
    {"repeatPasswordLabel", &Strings::repeatPasswordLabel},
    {"newPasswordLabel", &Strings::newPasswordLabel},
    {"newPasswordTitle", &Strings::newPasswordTitle},
    {"newAccountText", &Strings::newAccountText},
    {"haveAccountText", &Strings::haveAccountText},
    {"createAccountText", &Strings::createAccountText},
    {"deviceHintText", &Strings::deviceHintText},
    {"openBrowserText", &Strings::openBrowserText},
    {"cancelText", &Strings::cancelText},
    {"pausedText", &Strings::pausedText},
    {"resumeText", &Strings::resumeText},
    {"quitQuestionText", &Strings::quitQuestionText},
    {"yesText", &Strings::yesText},
    {"noLabel", &Strings::noLabel},
    {"rewardTitleText", &Strings::rewardTitleText},
    {"shopHintText", &Strings::shopHintText},
    {"freeGemsText", &Strings::freeGemsText},
    {"freeSpinText", &Strings::freeSpinText},
    {"historyText", &Strings::historyText},
    {"friendsText", &Strings::friendsText},
    {"contactUsText", &Strings::contactUsText},
    {"rateTitleText", &Strings::rateTitleText},
    {"rateBodyText", &Strings::rateBodyText},
    {"rateNowText", &Strings::rateNowText},
    {"laterText", &Strings::laterText},
    {"gemAdBodyText", &Strings::gemAdBodyText},
    {"buyGemsText", &Strings::buyGemsText},
    {"prizesTitleText", &Strings::prizesTitleText},
    {"cashOutTitleText", &Strings::cashOutTitleText},
    {"chooseAmountText", &Strings::chooseAmountText},
    {"earnInfoText", &Strings::earnInfoText},
    {"inviteHintText", &Strings::inviteHintText},
    {"submitText", &Strings::submitText},
    {"skipText", &Strings::skipText},
    {"royalBalanceText", &Strings::royalBalanceText},
    {"filterText", &Strings::filterText},
    {"newText", &Strings::newText},
    {"newTournamentText", &Strings::newTournamentText},
    {"entryFeeLabel", &Strings::entryFeeLabel},
    {"maxPlayersLabel", &Strings::maxPlayersLabel},
    {"createText", &Strings::createText},
    {"applyText", &Strings::applyText},
    {"prizeLabel", &Strings::prizeLabel},
    {"entryFeeRangeText", &Strings::entryFeeRangeText},
    {"playersRangeText", &Strings::playersRangeText},
    {"tournamentNameHint", &Strings::tournamentNameHint},
    {"friendsJoinedText", &Strings::friendsJoinedText},
    {"yourCodeText", &Strings::yourCodeText},
    {"inviteCodeText", &Strings::inviteCodeText},
    {"friendCodeHint", &Strings::friendCodeHint},
    {"controllerOnText", &Strings::controllerOnText},
    {"controllerOffText", &Strings::controllerOffText},
    {"controlsText", &Strings::controlsText},
    {"steerLeftText", &Strings::steerLeftText},
    {"steerRightText", &Strings::steerRightText},
    {"pauseKeyText", &Strings::pauseKeyText},
    {"backKeyText", &Strings::backKeyText},
    {"pressKeyText", &Strings::pressKeyText},
    {"keyTakenText", &Strings::keyTakenText},
    {"resetKeysText", &Strings::resetKeysText},
    {"keysHintText", &Strings::keysHintText},
    {"payTitleText", &Strings::payTitleText},
    {"payForText", &Strings::payForText},
    {"payStartingText", &Strings::payStartingText},
    {"payWaitingText", &Strings::payWaitingText},
    {"payPaidText", &Strings::payPaidText},
    {"payCancelledText", &Strings::payCancelledText},
    {"payFailedText", &Strings::payFailedText},
    {"payAbandonedText", &Strings::payAbandonedText},
    {"payOffText", &Strings::payOffText},
    {"paySignInText", &Strings::paySignInText},
    {"payErrorText", &Strings::payErrorText},
    {"payBrowserText", &Strings::payBrowserText},
    {"payReopenText", &Strings::payReopenText},
    {"payTestModeText", &Strings::payTestModeText},
    {"payInfoText", &Strings::payInfoText},
    {"payAddText", &Strings::payAddText},
    {"shareText", &Strings::shareText},
    {"facebookText", &Strings::facebookText},
    {"instagramText", &Strings::instagramText},
    {"moreGamesText", &Strings::moreGamesText},
    {"privacyText", &Strings::privacyText},
    {"standingsText", &Strings::standingsText},
    {"placeOfText", &Strings::placeOfText},
    {"poolText", &Strings::poolText},
    {"endsInText", &Strings::endsInText},
    {"youText", &Strings::youText},
    {"withdrawConfirmText", &Strings::withdrawConfirmText},
    {"withdrawalPendingText", &Strings::withdrawalPendingText},
    {"withdrawalPaidText", &Strings::withdrawalPaidText},
    {"withdrawalRefusedText", &Strings::withdrawalRefusedText},
    {"keptOfflineText", &Strings::keptOfflineText},
}};

// A linear search. setLanguage() calls it once per entry of kUiKeys, so one language change costs
// at most 108 * 108 = 11664 comparisons.
const strings_table::UiRow* uiRow(const std::string& key) {
  for (const strings_table::UiRow& row : strings_table::kUiRows)
    if (key == row.key) return &row;
  return nullptr;
}

// The result indexes both kCaptions and the text array of a UiRow, so it is 0 to 7, or -1, which
// callers must test for first. A difference in case or a trailing space is enough for -1.
int languageIndex(const std::string& language) {
  for (int i = 0; i < kLanguageCount; ++i) {
    if (language == kLanguageNames[i]) return i;
  }
  return -1;
}

// Null means only that the key is not one of the 35; it may still be in kUiKeys.
const Key* findKey(const std::string& key) {
  for (const Key& k : kKeys) {
    if (key == k.name) return &k;
  }
  return nullptr;
}

}  // namespace

bool Strings::setLanguage(const std::string& language) {
  const int index = languageIndex(language);
  // Returns before any field is written, so a failed call cannot leave two languages mixed.
  if (index < 0) return false;
  const Captions& row = kCaptions[index];
  for (const Key& k : kKeys) {
    // A key the language leaves unset keeps the text of the language chosen before.
    if (const char* value = row.*k.text) *k.field = value;
  }
  // Assigned without the null test used above, which relies on every UiRow holding a text for all
  // eight languages: assigning a null pointer to a std::string is undefined behaviour.
  for (const UiKey& k : kUiKeys)
    if (const strings_table::UiRow* r = uiRow(k.name)) *k.field = r->text[index];
  if (language != "burmese") Log::info(language + "Set");
  return true;
}

// Built on the first call and kept, so the returned reference stays valid and later calls copy
// nothing.
const std::vector<std::string>& Strings::languageNames() {
  static const std::vector<std::string> names(std::begin(kLanguageNames), std::end(kLanguageNames));
  return names;
}

const std::vector<std::string>& Strings::keyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Key& k : kKeys) out.emplace_back(k.name);
    return out;
  }();
  return names;
}

// Lists the names in kUiKeys, not the rows of kUiRows, so a row without a field does not appear.
const std::vector<std::string>& Strings::uiKeyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const UiKey& k : kUiKeys) out.emplace_back(k.name);
    return out;
  }();
  return names;
}

// Returns the live field, not a copy: a kept pointer shows the new text after the next
// setLanguage(). A known key gives a non-null pointer even while its text is empty, so
// UI::configure() can check key names before a language is chosen.
const std::string* Strings::text(const std::string& key) {
  if (const Key* k = findKey(key)) return k->field;
  for (const UiKey& k : kUiKeys)
    if (key == k.name) return k.field;
  return nullptr;
}

const char* Strings::caption(const std::string& language, const std::string& key) {
  const int index = languageIndex(language);
  if (index < 0) return nullptr;
  // Here the language number picks the text inside the key's row; for the 35 keys below it picks
  // the row, and the key picks the text.
  if (const strings_table::UiRow* row = uiRow(key)) return row->text[index];
  const Key* k = findKey(key);
  return k ? kCaptions[index].*k->text : nullptr;
}

// Gives at most 8 * 35 = 280 texts, by language and then by key. Unset keys are left out, as a
// std::string cannot be built from null, and equal texts are repeated.
std::vector<std::string> Strings::allCaptions() {
  std::vector<std::string> out;
  for (const Captions& row : kCaptions) {
    for (const Key& k : kKeys) {
      if (const char* value = row.*k.text) out.emplace_back(value);
    }
  }
  return out;
}

// Gives 108 * 8 = 864 texts, by key and then by language, the opposite nesting to allCaptions().
std::vector<std::string> Strings::uiCaptions() {
  std::vector<std::string> out;
  for (const strings_table::UiRow& row : strings_table::kUiRows)
    for (const char* value : row.text) out.emplace_back(value);
  return out;
}

// setLanguage() alone is no fresh start, because it keeps the old text of keys the new language
// leaves unset; after clear() those keys stay empty. The strings are emptied in place, so pointers
// from text() remain valid.
void Strings::clear() {
  for (const Key& k : kKeys) k.field->clear();
  for (const UiKey& k : kUiKeys) k.field->clear();
}

}  // namespace pobo
