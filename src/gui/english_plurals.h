// The English forms of the texts that show a count. A text shown with a
// count is written once, with %n for the count and "(s)" where the English
// word takes its plural (tr("%n item(s)", nullptr, n)); this translator gives
// the singular where n is 1 and the plural otherwise, as a translation file
// would: "1 item", "3 items". A text whose English forms differ by more than
// an "s" is listed with both forms in english_plurals.cpp. Texts without a
// count, and those of any translation installed after it, pass untouched.
#pragma once

#include <QTranslator>

namespace cartly {

class EnglishPlurals : public QTranslator {
  Q_OBJECT
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};

// Installs the English forms in the running application, once; later calls
// do nothing. It runs by itself as the application is made, before any
// widget exists, wherever this file is linked in: each class that shows a
// counted text calls it as it is made, which keeps the file linked in (and
// installs the forms where an application was made before that). UI thread.
void installEnglishPlurals();

}  // namespace cartly
