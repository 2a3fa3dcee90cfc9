#pragma once
// Qt's own texts (the buttons of a message box) in the operator's language,
// like every other text of the console: Qt's translations for the system
// language, and beneath them 确定 and 取消 set explicitly for a language Qt
// has no translation of, or a system whose translations are not installed.

#include <QLocale>

#include <memory>

class QTranslator;

namespace printdesk {

class QtTranslations {
 public:
  // Installs the translations on the running application.
  explicit QtTranslations(const QLocale& locale = QLocale::system());
  // Removes them again.
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Whether Qt's own translation for the locale was found.
  bool hasQtTranslation() const { return qt_ != nullptr; }

 private:
  std::unique_ptr<QTranslator> fallback_;
  std::unique_ptr<QTranslator> qt_;
};

}  // namespace printdesk
