// The changes set aside in the window: their count in the status bar, the
// dialog that lists them, and its buttons, which try a change again or
// discard it (after a confirmation) through the session.
#include <QListWidget>
#include <QSignalSpy>
#include <QStatusBar>

#include "gui/set_aside_dialog.h"
#include "gui/sync_status_bar.h"
#include "gui_support.h"
#include "sync/volatile_memory_db.h"

namespace cartly::testing {
namespace {

// The expected texts hold marks outside ASCII, such as ✓ and −, so they are decoded as UTF-8.
QStringList lines(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* t : texts) out << QString::fromUtf8(t);
  return out;
}

using SetAsideDialogTest = GuiTest;

// The kept copy is compared with the server's. In the first case cake is equal and left out, tea
// gained its tick (✓), juice is only in the kept copy (+) and bread only in the server's (−).
TEST_F(SetAsideDialogTest, DescribesWhatTheKeptCopyChanges) {
  const List before = makeList("Party", {"cake", "tea", "bread"});
  struct Case {
    const char* what;
    std::optional<List> cache, original;
    QStringList want;
    // How many item lines may appear before the rest is summed up: with 2, three added items give
    // two lines and "and 1 more".
    int limit = 6;
  } cases[] = {
      {"added, ticked and removed", makeList("Party", {"cake", "+tea", "juice"}), before,
       lines({"✓ tea", "+ juice", "− bread"})},
      {"a tick taken back", makeList("Party", {"cake", "tea", "bread"}),
       makeList("Party", {"+cake", "tea", "bread"}), lines({"○ cake"})},
      {"the same items", before, before, lines({"No item differs from the server's copy."})},
      {"no server copy", before, std::nullopt, lines({"3 items"})},
      {"nothing kept", std::nullopt, std::nullopt, lines({"Nothing of this change was kept."})},
      {"past the limit", makeList("Party", {"a", "b", "c"}), makeList("Party", {}),
       lines({"+ a", "+ b", "and 1 more"}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetAsideChange change{.id = "1", .cache = c.cache, .original = c.original};
    EXPECT_EQ(SetAsideDialog::describeChange(change, c.limit), c.want);
  }
}

// The window over an in-memory database holding two changes set aside.
class SetAsideWindowTest : public GuiTest {
 protected:
  // Each change takes the whole route: both copies are stored, the pair is queued, then the queue
  // is emptied by a handler that refuses it. The tests rely on the order, Party before Picnic.
  void SetUp() override {
    GuiTest::SetUp();
    for (const char* name : {"Party", "Picnic"}) {
      auto c = db_->store(Collection::kCache, makeList(name, {"cake", "tea"}, 3));
      // The server's copy lacks tea, which is why the dialog later shows "+ tea".
      auto o = db_->store(Collection::kOriginal, makeList(name, {"cake"}, 3));
      ASSERT_TRUE(c && o);
      ASSERT_TRUE(db_->queue(*c, *o));
    }
    // The kind of error matters: a set-aside error moves a change out of the queue and keeps it,
    // and its text becomes the "Why" line in the dialog.
    ASSERT_TRUE(db_->popAll([](List, List) -> Status { return fail(setAsideError("held back")); }));
  }
  // The opener ignores the path and hands out the fixture's own database, so the test can check
  // directly what the window's buttons did to it.
  MainWindow& start() {
    WindowDeps d = deps();
    d.openDb = [db = db_](const std::string&) -> Result<std::shared_ptr<Db>> { return db; };
    return startWindow(std::move(d));
  }
  std::shared_ptr<VolatileMemoryDb> db_ = newVolatileMemoryDb("cartly-db");
};

TEST_F(SetAsideWindowTest, TheCountOpensTheDialogWhoseButtonsTryAgainAndDiscard) {
  MainWindow& w = start();
  w.show();
  auto* count = child<QToolButton>(w, "changesSetAside");
  // The count is not expected at once after show, so the test waits for it before reading its
  // text.
  ASSERT_TRUE(waitFor([&] { return count->isVisibleTo(&w); }));
  EXPECT_EQ(count->text(), QStringLiteral("2 changes set aside"));

  count->click();
  auto* dialog = child<SetAsideDialog>(w, "setAsideDialog");
  ASSERT_TRUE(dialog->isVisible());
  auto* list = child<QListWidget>(*dialog, "setAsideList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("“Party”\nWhy: held back\n    + tea"));
  // The first row is already current, so "Try again" acts on Party without a selection being made.
  EXPECT_EQ(list->currentRow(), 0);

  // Try again: the change is queued again and leaves the dialog and the count.
  child<QPushButton>(*dialog, "tryAgain")->click();
  ASSERT_TRUE(waitFor([&] { return list->count() == 1; }));
  // The queue was emptied in SetUp, so this one entry is the retried Party. A failed read counts
  // as 0 and fails the check.
  EXPECT_EQ(db_->queueLength().value_or(0), 1u);
  EXPECT_EQ(count->text(), QStringLiteral("1 change set aside"));
  EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("“Picnic”")));

  // Discard asks first; "Keep" keeps it, "Discard" forgets it.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    child<QPushButton>(*dialog, "discard")->click();
    auto* box = dialog->findChild<QMessageBox*>(QStringLiteral("confirmDiscard"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("“Picnic”")));
    box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    // The answered box must be gone before the next round, or the lookup by name could find the
    // old one.
    ASSERT_TRUE(waitFor([&] { return !dialog->findChild<QMessageBox*>("confirmDiscard"); }));
    // Keeping comes first because discarding leaves nothing to ask about: Picnic stays after "No"
    // (1 left) and goes after "Yes" (0 left).
    const size_t left = confirm ? 0u : 1u;
    (void)waitFor([&] {
      auto changes = db_->setAsideChanges();
      return changes && changes->size() == left;
    });
    // The wait's own result is dropped, so that on a timeout this check reports the actual number
    // left.
    EXPECT_EQ(db_->setAsideChanges()->size(), left);
  }
  // The discard runs off the window's thread; the dialog follows its answer.
  (void)waitFor([&] { return list->count() == 0; });
  EXPECT_EQ(list->count(), 0);
  // With nothing set aside the count is hidden rather than shown as zero, and both buttons are
  // disabled, having no change to act on.
  EXPECT_FALSE(count->isVisibleTo(&w));
  EXPECT_FALSE(child<QPushButton>(*dialog, "tryAgain")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*dialog, "discard")->isEnabled());
}

// Only the id is set. Without either list there is no name to show and nothing to queue again, so
// the dialog uses fallback texts and leaves just "Discard" enabled.
TEST_F(SetAsideDialogTest, AChangeKeptWithoutItsListsCanOnlyBeDiscarded) {
  SetAsideDialog dialog;
  QSignalSpy tried(&dialog, &SetAsideDialog::tryAgainRequested);
  dialog.setChanges({SetAsideChange{.id = "01OLD"}});
  auto* list = child<QListWidget>(dialog, "setAsideList");
  EXPECT_EQ(list->item(0)->text(),
            QStringLiteral("A list of unknown name\nSet aside by an earlier version of Cartly.\n"
                           "    Nothing of this change was kept."));
  EXPECT_FALSE(child<QPushButton>(dialog, "tryAgain")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(dialog, "discard")->isEnabled());
  // Filling the dialog must not by itself request another try.
  EXPECT_EQ(tried.count(), 0);
}

}  // namespace
}  // namespace cartly::testing
