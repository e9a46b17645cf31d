/*
 * Exercises the static caption fields and the table behind them, mostly by comparing what
 * setLanguage writes into a field with what caption returns for the same language and key. Several
 * tests sweep all eight languages and every key, while others pin exact texts, raw bytes, log
 * lines and refused names. The fields are shared by the whole process, so the fixture empties them
 * around each test. Burmese is the exception running through the tests: it has no text for two
 * keys and logs nothing.
 */
#include "screens/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace pobo {
namespace {

// Compared as a whole with languageNames(), so the order counts as well as the spelling.
// "portugese" is the accepted name; "portuguese" is refused further down.
const std::vector<std::string> kLanguages = {"english",   "french",  "german",   "italian",
                                             "portugese", "spanish", "filipino", "burmese"};

// UTF-8 for U+00A0, which looks like an ordinary space when typed directly.
const char* const kNoBreakSpace = "\xC2\xA0";
// UTF-8 for U+200B, which has no width on screen.
const char* const kZeroWidthSpace = "\xE2\x80\x8B";

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override { Strings::clear(); }
  void TearDown() override { Strings::clear(); }

  // Copies the 35 captions in keyNames() order, so two snapshots can be compared with ==. Each
  // lookup is dereferenced unchecked, which requires every listed key to have a field. The keys
  // from uiKeyNames() are not included.
  static std::vector<std::string> snapshot() {
    std::vector<std::string> out;
    for (const std::string& key : Strings::keyNames()) out.push_back(*Strings::text(key));
    return out;
  }
};

// For these two keys the burmese table has no entry: caption returns null and setLanguage leaves
// the field as it was.
bool burmeseLeavesUnset(const std::string& language, const std::string& key) {
  return language == "burmese" && (key == "ernMoreText" || key == "invFriendsText");
}

// The search resumes one byte after each hit. Two adjacent zero-width spaces are found at p and p
// + 3, which counts as 2. The part must not be empty, since an empty string matches at every
// position.
int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(StringsTest, NamesListsAndFields) {
  EXPECT_EQ(Strings::languageNames(), kLanguages);
  // Stops the test on a wrong size, so front() and back() never run on an empty list.
  ASSERT_EQ(Strings::keyNames().size(), 35u);
  EXPECT_EQ(Strings::keyNames().front(), "menuLabel");
  EXPECT_EQ(Strings::keyNames().back(), "backText");
  // Pointers are compared here: text() has to return the address of the field itself, not of a
  // copy.
  EXPECT_EQ(Strings::text("gameOverText"), &Strings::gameOverText);
  EXPECT_EQ(Strings::text("withdrwlText3"), &Strings::withdrwlText3);
  EXPECT_EQ(Strings::text("nope"), nullptr);
  // Both the language and the key are matched with case, and a miss in either gives null.
  EXPECT_EQ(Strings::caption("English", "menuLabel"), nullptr);
  EXPECT_EQ(Strings::caption("english", "MenuLabel"), nullptr);
}

TEST_F(StringsTest, EveryFieldEmptyBeforeAnyLanguage) {
  for (const std::string& key : Strings::keyNames()) EXPECT_EQ(*Strings::text(key), "") << key;
}

TEST_F(StringsTest, EachLanguageFillsEveryKeyItSets) {
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    // Without this, a key that a language failed to set would still hold the previous language's
    // text and could pass for filled.
    Strings::clear();
    ASSERT_TRUE(Strings::setLanguage(language));
    for (const std::string& key : Strings::keyNames()) {
      const char* expected = Strings::caption(language, key);
      if (burmeseLeavesUnset(language, key)) {
        EXPECT_EQ(expected, nullptr) << key;
        EXPECT_EQ(*Strings::text(key), "") << key;
      } else {
        // Must stop on null, because the last comparison reads expected as a C string.
        ASSERT_NE(expected, nullptr) << key;
        EXPECT_NE(*Strings::text(key), "") << key;
        EXPECT_EQ(*Strings::text(key), expected) << key;
      }
    }
  }
}

TEST_F(StringsTest, SampleTextsPerLanguage) {
  struct Case {
    const char* language;
    std::string* field;
    const char* text;
  };
  const Case cases[] = {
      {"english", &Strings::signInText2, "You need to Sign In"},
      {"english", &Strings::withdrwlText3, "Enter your Paypal email"},
      {"english", &Strings::backText, "Back"},
      {"french", &Strings::menuLabel, "MENU PRINCIPAL"},
      {"french", &Strings::gameTut, "TAP ET MAINTENEZ N'IMPORTE QUEL CTÉ POUR SE DÉPLACER"},
      {"french", &Strings::shopText1, "SELECT"},
      {"german", &Strings::menuText3, "Bestenliste"},
      {"german", &Strings::multiMenuText2, "KÖNIGLICHES RUMBLE"},
      {"italian", &Strings::lbText2, "PUNTEGGI PI IMPORTANTI"},
      {"italian", &Strings::ernMoreText, "GUADAGNA DI PI!"},
      {"portugese", &Strings::menuText4, "SAIR"},
      {"spanish", &Strings::lbInfoText,
       "¡Los jugadores que recolecten la mayor cantidad de gemas hoy ganarán el premio en "
       "metálico!"},
      {"filipino", &Strings::profileText2, "Mga Larong Pinatugtog :"},
      {"burmese", &Strings::menuLabel, "အဓိက menu"},
      {"burmese", &Strings::profileText2, "Mga Larong Pinatugtog:"},
      {"burmese", &Strings::withdrwlText3, "Ipasok ang iyong အီးမေးလ်အတွက် Paypal"},
  };
  for (const Case& c : cases) {
    // There is no clear between cases, so each expected text also has to replace whatever the
    // language before it left.
    ASSERT_TRUE(Strings::setLanguage(c.language));
    EXPECT_EQ(*c.field, c.text) << c.language;
  }
}

// The leading space belongs to the caption in english, french and italian; the other five have
// none. Code that joins a number to these words gets different spacing by language.
TEST_F(StringsTest, TimeLeftWordsStartWithASpaceOnlyInSomeLanguages) {
  struct Case {
    const char* language;
    const char* hours;
    const char* minutes;
  };
  const Case cases[] = {
      {"english", " HRS LEFT", " MINS LEFT"}, {"french", " HRS GAUCHE", " MINUTES GAUCHE"},
      {"german", "HRS LINKS", "MINUS LINKS"}, {"italian", " ORE SINISTRA", " MIN SINISTRA"},
      {"portugese", "HRS LEFT", "MINS LEFT"}, {"spanish", "HRS IZQUIERDA", "MINS LEFT"},
      {"filipino", "HRS LEFT", "MINS LEFT"},  {"burmese", "HRS လက်ဝဲ", "MINS လက်ဝဲ"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Strings::setLanguage(c.language));
    EXPECT_EQ(Strings::lbHrsLeft, c.hours) << c.language;
    EXPECT_EQ(Strings::lbMinsLeft, c.minutes) << c.language;
  }
}

TEST_F(StringsTest, InvisibleCharactersAreExactBytes) {
  ASSERT_TRUE(Strings::setLanguage("french"));
  // The bytes are written as escapes, so an editor that swaps the no-break space for a plain one
  // cannot alter the expectation unnoticed. In the next text \xC3\x89 is É.
  EXPECT_EQ(Strings::invText,
            "GAGNEZ DES JETONS CASH QUAND UN AMI S'INSCRIT AVEC VOTRE CODE"
            "\xC2\xA0"
            "!");
  EXPECT_EQ(Strings::invText2,
            "AVEZ-VOUS \xC3\x89T\xC3\x89 INVIT\xC3\x89"
            "\xC2\xA0"
            "?");
  ASSERT_TRUE(Strings::setLanguage("german"));
  EXPECT_EQ(Strings::lbInfoText,
            "Spieler, die heute die meisten Edelsteine "
            "\xE2\x80\x8B\xE2\x80\x8B"
            "sammeln, gewinnen das Preisgeld !");
}

TEST_F(StringsTest, NoOtherTextHoldsInvisibleCharacters) {
  int noBreak = 0;
  int zeroWidth = 0;
  for (const std::string& caption : Strings::allCaptions()) {
    noBreak += occurrences(caption, kNoBreakSpace);
    zeroWidth += occurrences(caption, kZeroWidthSpace);
  }
  // The French invText and invText2 hold one each, and the German lbInfoText holds both zero-width
  // spaces, so one more in any other caption breaks a total.
  EXPECT_EQ(noBreak, 2);
  EXPECT_EQ(zeroWidth, 2);
}

TEST_F(StringsTest, AllCaptionsCoversEveryLanguage) {
  const std::vector<std::string> all = Strings::allCaptions();
  // 278 entries: 8 languages times 35 keys, less the two that burmese lacks.
  EXPECT_EQ(all.size(), 8u * 35u - 2u);
  for (const std::string& language : kLanguages) {
    for (const std::string& key : Strings::keyNames()) {
      const char* text = Strings::caption(language, key);
      if (text) {
        EXPECT_NE(std::find(all.begin(), all.end(), text), all.end()) << language << key;
      }
    }
  }
}

TEST_F(StringsTest, LogsLanguageNameFollowedBySetExceptBurmese) {
  for (const std::string& language : kLanguages) {
    // A new capture per language, so the comparison below sees one call's lines and also fails on
    // an extra line.
    LogCapture cap;
    ASSERT_TRUE(Strings::setLanguage(language));
    if (language == "burmese") {
      EXPECT_TRUE(cap.texts().empty());
    } else {
      EXPECT_EQ(cap.texts(), std::vector<std::string>{language + "Set"});
    }
  }
}

TEST_F(StringsTest, BurmeseKeepsEarlierEarnMoreAndInviteCaptions) {
  ASSERT_TRUE(Strings::setLanguage("english"));
  ASSERT_TRUE(Strings::setLanguage("burmese"));
  EXPECT_EQ(Strings::ernMoreText, "EARN MORE !");
  EXPECT_EQ(Strings::invFriendsText, "INVITE FRIENDS");
  EXPECT_EQ(Strings::menuLabel, "အဓိက menu");

  // The second round shows that the kept text comes from whichever language was set last, not from
  // english as a fixed fallback.
  ASSERT_TRUE(Strings::setLanguage("french"));
  ASSERT_TRUE(Strings::setLanguage("burmese"));
  EXPECT_EQ(Strings::ernMoreText, "GAGNEZ PLUS !");
  EXPECT_EQ(Strings::invFriendsText, "INVITEZ DES AMIS");
}

TEST_F(StringsTest, BurmeseFirstLeavesThoseTwoEmpty) {
  ASSERT_TRUE(Strings::setLanguage("burmese"));
  EXPECT_EQ(Strings::ernMoreText, "");
  EXPECT_EQ(Strings::invFriendsText, "");
  EXPECT_EQ(Strings::backText, "Bumalik");
}

TEST_F(StringsTest, UnknownNameChangesAndLogsNothing) {
  // Wrong case, an empty name, stray spaces, another spelling and a short code: names are neither
  // trimmed nor folded.
  const char* const names[] = {"English", "",           " english", "english ",
                               "FRENCH",  "portuguese", "Burmese",  "en"};
  // Runs once from empty fields and once from german ones, so a refused name is shown neither to
  // fill nor to wipe them.
  for (const char* before : {"", "german"}) {
    Strings::clear();
    if (*before) {
      ASSERT_TRUE(Strings::setLanguage(before));
    }
    const std::vector<std::string> expected = snapshot();
    for (const char* name : names) {
      LogCapture cap;
      EXPECT_FALSE(Strings::setLanguage(name)) << '"' << name << '"';
      EXPECT_TRUE(cap.texts().empty()) << '"' << name << '"';
      EXPECT_EQ(snapshot(), expected) << '"' << name << '"';
    }
  }
}

// The screens' own keys: every language sets every one, setLanguage fills them with the
// table's text, and they are distinct from the 35.
TEST_F(StringsTest, ScreensKeysAreSetInEveryLanguage) {
  // An empty list would let every loop below pass without checking anything.
  ASSERT_FALSE(Strings::uiKeyNames().empty());
  for (const std::string& key : Strings::uiKeyNames()) {
    EXPECT_EQ(std::find(Strings::keyNames().begin(), Strings::keyNames().end(), key),
              Strings::keyNames().end())
        << key;
    ASSERT_NE(Strings::text(key), nullptr) << key;
  }
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    Strings::clear();
    ASSERT_TRUE(Strings::setLanguage(language));
    for (const std::string& key : Strings::uiKeyNames()) {
      const char* expected = Strings::caption(language, key);
      ASSERT_NE(expected, nullptr) << key;
      EXPECT_NE(std::string(expected), "") << key;
      EXPECT_EQ(*Strings::text(key), expected) << key;
    }
  }
  // No gaps here: unlike the 35 keys, burmese has a text for each of these too.
  EXPECT_EQ(Strings::uiCaptions().size(), 8u * Strings::uiKeyNames().size());
  Strings::clear();
  for (const std::string& key : Strings::uiKeyNames()) EXPECT_EQ(*Strings::text(key), "") << key;
}

}  // namespace
}  // namespace pobo
