// The entry that acts on losing the focus; the English forms of counted texts.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/english_plurals.h"
#include "gui/updating_entry.h"
#include "gui_support.h"

namespace cartly::testing {
namespace {

// Real focus changes drive these tests: a shown window holds the entry under test and a second
// field whose only job is to take the focus from it.
class WidgetsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    entry_ = new UpdatingEntry(window_.get());
    entry_->setPlaceholderText(QStringLiteral("New shopping item"));
    other_ = new QLineEdit(window_.get());
    layout->addWidget(entry_);
    layout->addWidget(other_);
    window_->show();
    // A widget's hasFocus() is true only in the active window, so without this and the wait below
    // focusEntry() would time out.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override {
    // Deletes the entry and the other field with their parent, before the base lets go of the log
    // capture.
    window_.reset();
    GuiTest::TearDown();
  }

  void focusEntry() {
    entry_->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return entry_->hasFocus(); }));
  }
  void moveFocusAway() {
    other_->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return !entry_->hasFocus(); }));
  }

  // Owns the two widgets below, which are its children.
  std::unique_ptr<QWidget> window_;
  UpdatingEntry* entry_ = nullptr;
  QLineEdit* other_ = nullptr;
};

TEST_F(WidgetsTest, EntryWithoutCancelLosesFocusLikeTheBase) {
  focusEntry();
  QTest::keyClicks(entry_, "milk");
  // Gives the base handling a selection to drop, so that the check for none after the focus loss
  // means something.
  entry_->selectAll();
  QSignalSpy finished(entry_, &QLineEdit::editingFinished);

  moveFocusAway();

  EXPECT_EQ(entry_->text(), QStringLiteral("milk"));
  EXPECT_FALSE(entry_->hasSelectedText());
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(WidgetsTest, CancelRunsFirstOnEveryFocusLoss) {
  std::vector<std::string> order;
  int cancels = 0;
  // Notes the selection before clear() removes it, as that is what tells whether the base handling
  // has already run.
  entry_->cancel = [&] {
    ++cancels;
    // The base handling has not run yet: the selection is still there.
    order.push_back(entry_->hasSelectedText() ? "cancel, selection kept" : "cancel, no selection");
    entry_->clear();
  };
  // editingFinished comes from the base class's focus handling, so it marks when that runs
  // relative to cancel.
  QObject::connect(entry_, &QLineEdit::editingFinished, [&] { order.push_back("base"); });

  // Two rounds show that cancel stays in place after its first call.
  for (const char* text : {"eggs", "bread"}) {
    SCOPED_TRACE(text);
    focusEntry();
    QTest::keyClicks(entry_, text);
    entry_->selectAll();
    moveFocusAway();
    EXPECT_TRUE(entry_->text().isEmpty());  // the placeholder shows again
    EXPECT_FALSE(entry_->hasSelectedText());
    EXPECT_FALSE(entry_->hasFocus());
  }
  EXPECT_EQ(cancels, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"cancel, selection kept", "base",
                                             "cancel, selection kept", "base"}));
}

TEST_F(WidgetsTest, EntryOwnMenuIsNoFocusLoss) {
  int cancels = 0;
  entry_->cancel = [&] { ++cancels; };
  focusEntry();
  // Sent straight to the entry, which keeps the real focus; the later moveFocusAway() is then a
  // true loss and takes the count from 0 to 1.
  QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(entry_, &popup);
  EXPECT_EQ(cancels, 0);
  moveFocusAway();
  EXPECT_EQ(cancels, 1);
}

using EnglishPluralsTest = GuiTest;

TEST_F(EnglishPluralsTest, CountedTextsReadAsEnglish) {
  installEnglishPlurals();
  installEnglishPlurals();  // once is enough; a second changes nothing
  // Zero takes the plural, one may drop its number altogether, %1 stays for the caller to fill,
  // and -1 is Qt's value for "no count", which leaves "(s)" as it stands.
  static const struct {
    const char* source;
    int n;
    const char* shown;
  } cases[] = {
      {"%n item(s)", 1, "1 item"},
      {"%n item(s)", 0, "0 items"},
      {"%n item(s)", 12, "12 items"},
      {"Delete %n completed item(s) from %1?", 1, "Delete 1 completed item from %1?"},
      {"Remove the %n ticked item(s)", 1, "Remove the ticked item"},
      {"Remove the %n ticked item(s)", 3, "Remove the 3 ticked items"},
      {"Done (%n)", 4, "Done (4)"},
      {"item(s) without a count", -1, "item(s) without a count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(QCoreApplication::translate("ListsModel", c.source, nullptr, c.n),
              QString::fromUtf8(c.shown))
        << c.n;
  }
}

}  // namespace
}  // namespace cartly::testing
