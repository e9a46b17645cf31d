#pragma once
// The screens' own captions beside the 35 of the caption table: the fixed labels of the menus,
// settings, game over, loading overlay, sign-in dialog and the pause and quit dialogs. Every
// language sets every one of them.

namespace pobo::strings_table {

constexpr int kUiKeyCount = 108;

struct UiRow {
  const char* key;
  const char* text[8];  // in the order of kLanguageNames
};

extern const UiRow kUiRows[kUiKeyCount];

}  // namespace pobo::strings_table
