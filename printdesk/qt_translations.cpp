#include "printdesk/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace printdesk {

namespace {

// The standard buttons' texts come from this context; the console shows no
// other of Qt's own texts.
class StandardButtonTexts : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (qstrcmp(context, "QPlatformTheme") != 0) return {};
    if (qstrcmp(sourceText, "OK") == 0) return QStringLiteral("确定");
    if (qstrcmp(sourceText, "Cancel") == 0) return QStringLiteral("取消");
    return {};
  }
};

std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  // Qt's installed translations, or a "translations" folder beside the
  // program where a Windows copy carries its own.
  for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
      return translator;
  }
  return nullptr;
}

}  // namespace

QtTranslations::QtTranslations(const QLocale& locale)
    : fallback_(std::make_unique<StandardButtonTexts>()), qt_(LoadQtTranslation(locale)) {
  // The translator installed last is asked first: Qt's, then the fallback.
  QCoreApplication::installTranslator(fallback_.get());
  if (qt_) QCoreApplication::installTranslator(qt_.get());
}

QtTranslations::~QtTranslations() {
  if (qt_) QCoreApplication::removeTranslator(qt_.get());
  QCoreApplication::removeTranslator(fallback_.get());
}

}  // namespace printdesk
