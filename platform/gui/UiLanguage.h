// Qt's own texts (its file dialog, the standard buttons of its dialogs) in the program's
// language: Qt's translation of that language, from Qt's translations folder (Debian
// qt6-translations-l10n installs qtbase_de.qm there).
#pragma once

#include <string>

namespace platform::gui {

// Loads Qt's translation for the language ("de", "en" …), in place of the one loaded before;
// English needs none. False when Qt has no translation of that language (its texts then stay
// English).
bool setUiLanguage(const std::string& language);

// The language set last ("en" until one is set).
std::string uiLanguage();

} // namespace platform::gui
