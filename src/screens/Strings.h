#pragma once
// The captions of the menus and panels in the current language, one class-wide text per key.
// Every field is empty until the first successful setLanguage(); panels copy them when they
// open. Main thread only.
#include <string>
#include <vector>

namespace pobo {

class Strings {
 public:
  static inline std::string menuLabel;
  static inline std::string menuText1;
  static inline std::string menuText2;
  static inline std::string menuText3;
  static inline std::string menuText4;
  static inline std::string signInText;
  static inline std::string signInText2;
  static inline std::string multiMenuText2;
  static inline std::string multiMenuText3;
  static inline std::string gameTut;
  static inline std::string gameOverText;
  static inline std::string lbText2;
  static inline std::string lbText3;
  static inline std::string lbText4;
  static inline std::string lbHrsLeft;
  static inline std::string lbMinsLeft;
  static inline std::string lbInfoText;
  static inline std::string invText;
  static inline std::string invText2;
  static inline std::string ernMoreText;
  static inline std::string invFriendsText;
  static inline std::string profileLabel;
  static inline std::string profileText2;
  static inline std::string profileText3;
  static inline std::string profileText4;
  static inline std::string profileText5;
  static inline std::string profileText6;
  static inline std::string profileText7;
  static inline std::string withdrwlText1;
  static inline std::string withdrwlText2;
  static inline std::string withdrwlText3;
  static inline std::string shopText1;
  static inline std::string shopText2;
  static inline std::string claimText;
  static inline std::string backText;

  // The screens' own captions (every language sets each).
  static inline std::string settingsText;
  static inline std::string languageText;
  static inline std::string oneVOneText;
  static inline std::string soundText;
  static inline std::string musicText;
  static inline std::string logOutText;
  static inline std::string closeText;
  static inline std::string scoreLabel;
  static inline std::string bestLabel;
  static inline std::string restartText;
  static inline std::string menuButtonText;
  static inline std::string loadingText;
  static inline std::string watchVideoText;
  static inline std::string nameLabel;
  static inline std::string emailLabel;
  static inline std::string passwordLabel;
  static inline std::string repeatPasswordLabel;
  static inline std::string newPasswordLabel;
  static inline std::string newPasswordTitle;
  static inline std::string newAccountText;
  static inline std::string haveAccountText;
  static inline std::string createAccountText;
  static inline std::string deviceHintText;
  static inline std::string openBrowserText;
  static inline std::string cancelText;
  static inline std::string pausedText;
  static inline std::string resumeText;
  static inline std::string quitQuestionText;
  static inline std::string yesText;
  static inline std::string noLabel;
  static inline std::string rewardTitleText;
  static inline std::string shopHintText;
  static inline std::string freeGemsText;
  static inline std::string freeSpinText;
  static inline std::string historyText;
  static inline std::string friendsText;
  static inline std::string contactUsText;
  static inline std::string rateTitleText;
  static inline std::string rateBodyText;
  static inline std::string rateNowText;
  static inline std::string laterText;
  static inline std::string gemAdBodyText;
  static inline std::string buyGemsText;
  static inline std::string prizesTitleText;
  static inline std::string cashOutTitleText;
  static inline std::string chooseAmountText;
  static inline std::string earnInfoText;
  static inline std::string inviteHintText;
  static inline std::string submitText;
  static inline std::string skipText;
  static inline std::string royalBalanceText;
  static inline std::string filterText;
  static inline std::string newText;
  static inline std::string newTournamentText;
  static inline std::string entryFeeLabel;
  static inline std::string maxPlayersLabel;
  static inline std::string createText;
  static inline std::string applyText;
  static inline std::string prizeLabel;
  static inline std::string entryFeeRangeText;
  static inline std::string playersRangeText;
  static inline std::string tournamentNameHint;
  static inline std::string shareText;
  static inline std::string facebookText;
  static inline std::string instagramText;
  static inline std::string moreGamesText;
  static inline std::string privacyText;
  static inline std::string standingsText;
  static inline std::string placeOfText;
  static inline std::string poolText;
  static inline std::string endsInText;
  static inline std::string youText;
  static inline std::string friendsJoinedText;
  static inline std::string yourCodeText;
  static inline std::string inviteCodeText;
  static inline std::string friendCodeHint;
  static inline std::string controllerOnText;
  static inline std::string controllerOffText;
  static inline std::string controlsText;
  static inline std::string steerLeftText;
  static inline std::string steerRightText;
  static inline std::string pauseKeyText;
  static inline std::string backKeyText;
  static inline std::string pressKeyText;
  static inline std::string keyTakenText;
  static inline std::string resetKeysText;
  static inline std::string keysHintText;
  static inline std::string payTitleText;
  static inline std::string payForText;
  static inline std::string payStartingText;
  static inline std::string payWaitingText;
  static inline std::string payPaidText;
  static inline std::string payCancelledText;
  static inline std::string payFailedText;
  static inline std::string payAbandonedText;
  static inline std::string payOffText;
  static inline std::string paySignInText;
  static inline std::string payErrorText;
  static inline std::string payBrowserText;
  static inline std::string payReopenText;
  static inline std::string payTestModeText;
  static inline std::string payInfoText;
  static inline std::string payAddText;
  static inline std::string withdrawConfirmText;  // {amount} and {account} are filled in
  static inline std::string withdrawalPendingText;
  static inline std::string withdrawalPaidText;
  static inline std::string withdrawalRefusedText;
  static inline std::string keptOfflineText;

  // Fills every key that `language` sets (the caller passes UI.language) and logs
  // "<language>Set", except for "burmese", which logs nothing. The name must match one of
  // languageNames() exactly; any other name changes nothing, logs nothing and returns false.
  static bool setLanguage(const std::string& language);

  // The eight language names, in the order they are compared; also the flag image names.
  static const std::vector<std::string>& languageNames();
  // The 35 key names, in table order (the field names above).
  static const std::vector<std::string>& keyNames();

  // The screens' own keys, beside the 35.
  static const std::vector<std::string>& uiKeyNames();

  // The current text of a key (of either list); nullptr for an unknown key name.
  static const std::string* text(const std::string& key);
  // The table's text of a key in a language; nullptr when that language does not set the key
  // or a name is unknown.
  static const char* caption(const std::string& language, const std::string& key);
  // Every text of every language of the 35 keys, for checks that fonts cover them all.
  static std::vector<std::string> allCaptions();
  // The same for the screens' own keys.
  static std::vector<std::string> uiCaptions();

  // Back to no language: every field empty (a fresh program start, tests).
  static void clear();
};

}  // namespace pobo
