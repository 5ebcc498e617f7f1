/*
 * Names the application and swaps Qt's own translations, keeping at most one translator, owned by
 * a function-local static, for the whole run.
 */
#include "ui/application.h"

#include "ui/Unit1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator> &installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

void setupApplication()
{
    QApplication::setApplicationName(TForm1::Title.toString());
}

bool useQtTranslation(const QString &locale)
{
    std::unique_ptr<QTranslator> &current = installedTranslator();
    // The old translator goes first, so an empty locale or a failed load leaves none of ours
    // installed.
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (locale.isEmpty())
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Installing does not transfer ownership; the static keeps the translator alive while Qt uses
    // it.
    current = std::move(translator);
    return true;
}
