/*
 * Lists changes that were set aside and lets the user ask for one to be retried or dropped.
 * setChanges() copies them into changes_ and builds one row for each in the same order, which is
 * what lets selected() get from a row number to its change; updateButtons() then sets the buttons
 * to fit. The dialog carries nothing out itself: a choice leaves as a signal with the change's id,
 * and the rows stay as they are until setChanges() is called again.
 */
#include "gui/set_aside_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace cartly {

namespace {

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

// Each row's id, kept on the row so that the selection follows the change.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

SetAsideDialog::SetAsideDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("setAsideDialog"));
  setWindowTitle(tr("Changes set aside"));
  intro_ = new QLabel(
      tr("These changes could not be sent to the server and were set aside. Try one again to "
         "send it with the next synchronisation, or discard it."),
      this);
  intro_->setWordWrap(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("setAsideList"));
  list_->setWordWrap(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Buttons with the action and destructive roles don't send rejected, so only Close ends the
  // dialog.
  tryAgain_ = buttons->addButton(tr("Try again"), QDialogButtonBox::ActionRole);
  tryAgain_->setObjectName(QStringLiteral("tryAgain"));
  discard_ = buttons->addButton(tr("Discard…"), QDialogButtonBox::DestructiveRole);
  discard_->setObjectName(QStringLiteral("discard"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro_);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  resize(480, 320);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  connect(tryAgain_, &QPushButton::clicked, this, [this] {
    // The id goes out as a copy, so a slot may call setChanges() during the signal, although that
    // leaves the pointer dangling.
    if (const SetAsideChange* change = selected()) emit tryAgainRequested(qstr(change->id));
  });
  connect(discard_, &QPushButton::clicked, this, &SetAsideDialog::confirmDiscard);
  updateButtons();
}

// Keeps the selection on the same change by id, not by row. With b selected among a, b, c, a new
// list of b, c selects row 0, which is still b; if b is gone, the first row is taken.
void SetAsideDialog::setChanges(const std::vector<SetAsideChange>& changes) {
  const QString current =
      list_->currentItem() ? list_->currentItem()->data(kIdRole).toString() : QString();
  changes_ = changes;
  list_->clear();
  int select = changes_.empty() ? -1 : 0;
  for (const SetAsideChange& change : changes_) {
    QStringList lines{change.listName.empty() ? tr("A list of unknown name")
                                              : tr("“%1”").arg(qstr(change.listName))};
    lines << (change.why.empty() ? tr("Set aside by an earlier version of Cartly.")
                                 : tr("Why: %1").arg(qstr(change.why)));
    for (const QString& line : describeChange(change)) lines << QStringLiteral("    ") + line;
    auto* row = new QListWidgetItem(lines.join(QLatin1Char('\n')), list_);
    row->setData(kIdRole, qstr(change.id));
    // The row was just appended, so its index is the count less one.
    if (qstr(change.id) == current) select = list_->count() - 1;
  }
  list_->setCurrentRow(select);
  // Called directly because setting row -1 on an emptied list changes nothing and may send no
  // signal.
  updateButtons();
}

// Gives a change as short lines, depending on which copies it has: a fixed sentence without the
// edited one, an item count without the original, and the differences when both are there.
// Additions and ticks come in the edited list's order, removals after them sorted by text.
QStringList SetAsideDialog::describeChange(const SetAsideChange& change, int limit) {
  if (!change.cache) return {tr("Nothing of this change was kept.")};
  const auto& items = change.cache->items;
  if (!change.original) {
    return {items.size() == 1 ? tr("1 item") : tr("%1 items").arg(items.size())};
  }
  // Items paired by text: a text on one side only was added or removed; on
  // both, only a tick can differ.
  std::multimap<std::string, bool> before;
  // A multimap, since the same text may occur more than once and each occurrence needs its own
  // partner.
  for (const Item& item : change.original->items) before.emplace(item.text, item.checked);
  QStringList lines;
  for (const Item& item : items) {
    auto found = before.find(item.text);
    if (found == before.end()) {
      lines << tr("+ %1").arg(qstr(item.text));
      continue;
    }
    if (found->second != item.checked) {
      lines << (item.checked ? tr("✓ %1") : tr("○ %1")).arg(qstr(item.text));
    }
    // A paired item is used up. With "milk" twice in the original and once in the edit, one "milk"
    // is left over and shows as removed.
    before.erase(found);
  }
  for (const auto& [text, checked] : before) lines << tr("− %1").arg(qstr(text));
  // Only text and tick are compared, so an edit that merely reorders the items ends up here.
  if (lines.isEmpty()) return {tr("No item differs from the server's copy.")};
  // The closing line comes on top of the limit: 8 lines with a limit of 5 become 5 lines and "and
  // 3 more".
  if (lines.size() > limit) {
    const auto more = lines.size() - limit;
    lines.erase(lines.begin() + limit, lines.end());
    lines << tr("and %1 more").arg(more);
  }
  return lines;
}

// Gives null when no row is current. The pointer leads into changes_, so it holds only until the
// next setChanges().
const SetAsideChange* SetAsideDialog::selected() const {
  const int row = list_->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= changes_.size()) return nullptr;
  return &changes_[static_cast<size_t>(row)];
}

void SetAsideDialog::updateButtons() {
  const SetAsideChange* change = selected();
  // Trying again needs both copies: the edit and what it was made to.
  const bool retriable = change != nullptr && change->cache && change->original;
  tryAgain_->setEnabled(retriable);
  // The tip explains a disabled button only when a change is selected; with no selection it is
  // cleared.
  tryAgain_->setToolTip(change != nullptr && !retriable
                            ? tr("This change was kept without its lists: it can only be "
                                 "discarded.")
                            : QString());
  discard_->setEnabled(change != nullptr);
}

void SetAsideDialog::confirmDiscard() {
  const SetAsideChange* change = selected();
  // One question at a time: while confirm_ still holds a box, another click does nothing.
  if (change == nullptr || confirm_) return;
  // Copied now, because setChanges() may replace changes_ while the question is open and the
  // pointer would then dangle. The answer thus applies to the change that was asked about, even if
  // the selection has moved on.
  const QString id = qstr(change->id);
  const QString name =
      change->listName.empty() ? tr("a list") : tr("“%1”").arg(qstr(change->listName));
  confirm_ = new QMessageBox(QMessageBox::Question, tr("Discard the change?"),
                             tr("Discard the change to %1? The edit is lost for good.").arg(name),
                             QMessageBox::Yes | QMessageBox::No, this);
  confirm_->setObjectName(QStringLiteral("confirmDiscard"));
  confirm_->setAttribute(Qt::WA_DeleteOnClose);
  confirm_->button(QMessageBox::Yes)->setText(tr("Discard"));
  confirm_->button(QMessageBox::No)->setText(tr("Keep"));
  confirm_->setDefaultButton(QMessageBox::No);
  // Only the Discard button sends the signal; No and Escape leave the change alone.
  connect(confirm_, &QMessageBox::finished, this, [this, id, box = confirm_.data()] {
    if (box->clickedButton() == box->button(QMessageBox::Yes)) emit discardRequested(id);
  });
  // open() returns at once, so the answer arrives later, in the slot above.
  confirm_->open();
}

}  // namespace cartly
