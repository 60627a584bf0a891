/*
 * Keeps at most one Qt translator installed for the whole process. The old one is removed before
 * the new one is tried, so a failed load leaves Qt's built-in English texts.
 */
#include "platform/gui/UiLanguage.h"

#include "platform/gui/internal/Core.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform::gui {

namespace {

std::string current = "en";
QTranslator* installed = nullptr;

} // namespace

bool setUiLanguage(const std::string& language)
{
    detail::ensureApplication();
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Stored before the load is tried, so uiLanguage() gives the requested name even when this
    // function returns false.
    current = language;
    if (language.empty() || language == "en")
        return true;
    auto* translator = new QTranslator;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

std::string uiLanguage()
{
    return current;
}

} // namespace platform::gui
