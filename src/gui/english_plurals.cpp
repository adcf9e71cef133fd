#include "gui/english_plurals.h"

#include <QCoreApplication>
#include <string_view>

namespace cartly {

namespace {

// The counted texts whose English forms are not the text with "(s)" dropped
// or made "s".
struct Forms {
  std::string_view source;
  const char* one;
  const char* other;
};
constexpr Forms kIrregular[] = {
    {"Remove the %n ticked item(s)", "Remove the ticked item", "Remove the %n ticked items"},
    {"%n new item(s) is hidden by the filter", "%n new item is hidden by the filter",
     "%n new items are hidden by the filter"},
};

}  // namespace

QString EnglishPlurals::translate(const char*, const char* sourceText, const char*, int n) const {
  if (n < 0 || sourceText == nullptr) return QString();
  const std::string_view source(sourceText);
  for (const Forms& forms : kIrregular) {
    if (forms.source == source) return QString::fromUtf8(n == 1 ? forms.one : forms.other);
  }
  if (source.find("(s)") == std::string_view::npos) return QString();
  QString text = QString::fromUtf8(sourceText);
  text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
  return text;
}

void installEnglishPlurals() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr ||
      app->findChild<EnglishPlurals*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
    return;
  }
  QCoreApplication::installTranslator(new EnglishPlurals(app));
}

// Every application that links the window gets the English forms as it is
// made, before any widget could be told of a change of language.
Q_COREAPP_STARTUP_FUNCTION(installEnglishPlurals)

}  // namespace cartly
