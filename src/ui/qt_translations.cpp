#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Texts of Qt 6 that Debian's qtbase_ru lacks: the file chooser's type column names folders,
// drives and links through QAbstractFileIconProvider, and the translation still has those
// words under QFileDialog, where Qt 5 kept them. Asked only after qtbase_ru.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        struct Text {
            const char* context;
            const char* source;
            const char* russian;
        };
        static const Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "Папка"},
            {"QAbstractFileIconProvider", "File Folder", "Папка с файлами"},
            {"QAbstractFileIconProvider", "Drive", "Диск"},
            {"QAbstractFileIconProvider", "Shortcut", "Ярлык"},
            {"QAbstractFileIconProvider", "Alias", "Псевдоним"},
            {"QAbstractFileIconProvider", "Unknown", "Неизвестный"},
        };
        if (!context || !sourceText)
            return QString();
        for (const Text& text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf8(text.russian);
        }
        return QString();
    }
};

}  // namespace

void installQtTranslations(QCoreApplication& app) {
    // The program speaks Russian, so Qt's dates, sizes and numbers do too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // The translator installed last is asked first.
    app.installTranslator(new MissingQtTexts(&app));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}
