/*
 * The menu is built once from a copy of the item, while its actions run later against the
 * session's list as it is by then. Tick, edit and delete look the item up again by comparing it
 * with that copy. The section choices instead pass the item's id along with the row it had when
 * the menu opened.
 */
#include "gui/item_menu.h"

#include <QActionGroup>
#include <algorithm>

#include "session/list_session.h"

namespace cartly {

namespace {

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

ItemMenu::ItemMenu(ListSession& session, int row, QWidget* parent)
    : QMenu(parent), session_(session), row_(row), item_(session.shownList().items[row]) {
  setObjectName(QStringLiteral("itemMenu"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The tick state is captured along with the text, so the action does what its label said.
  addItemAction(this, item_.checked ? tr("Untick") : tr("Tick"), QKeySequence(Qt::Key_Space),
                "menuTick",
                [this, checked = item_.checked](int at) { session_.tick(at, !checked); });
  addItemAction(this, tr("Edit"), QKeySequence(Qt::Key_F2), "menuEdit",
                [this](int at) { session_.startEditing(at); });
  addItemAction(this, tr("Delete"), QKeySequence(QKeySequence::Delete), "menuDelete",
                [this](int at) { session_.deleteItem(at); });
  // A current Mealie item goes to a store section.
  if (session_.shownList().details && item_.details && !item_.details->id.empty()) addSections();
}

QAction* ItemMenu::addItemAction(QMenu* to, const QString& text, const QKeySequence& key,
                                 const char* name, std::function<void(int)> run) {
  QString label = text;
  // The tab puts the key in the menu's shortcut column as text only; the action itself gets no
  // shortcut.
  if (!key.isEmpty()) label += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
  QAction* action = to->addAction(label);
  action->setObjectName(QString::fromLatin1(name));
  connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
    if (const int now = findItem(); now >= 0) run(now);
  });
  return action;
}

void ItemMenu::addSections() {
  session_.refreshCatalog();
  const List& list = session_.shownList();
  std::vector<std::pair<std::string, QString>> labels;
  for (const CatalogLabel& label : session_.catalog().labels) {
    labels.emplace_back(label.id, qstr(label.name));
  }
  // This loop covers the menu's own item too, so its present section is offered even when the
  // catalog lacks it.
  for (const Item& other : list.items) {
    if (!other.details || other.details->labelId.empty()) continue;
    const std::string& id = other.details->labelId;
    if (std::ranges::none_of(labels, [&](const auto& known) { return known.first == id; })) {
      labels.emplace_back(id, other.title.empty() ? tr("Unnamed section") : qstr(other.title));
    }
  }
  if (labels.empty()) return;
  // The list's own section order, as its rows show it; sections the order
  // doesn't know after those, by name.
  const std::vector<std::string>& order = list.details->labelOrder;
  // An id the order lacks ranks as order.size(): with the order {a, b}, b is 1 and an unknown id
  // is 2, after every known one.
  auto rank = [&](const std::string& id) {
    return static_cast<size_t>(std::ranges::find(order, id) - order.begin());
  };
  std::ranges::stable_sort(labels, [&](const auto& a, const auto& b) {
    const size_t ra = rank(a.first), rb = rank(b.first);
    if (ra != rb) return ra < rb;
    return ra == order.size() && QString::localeAwareCompare(a.second, b.second) < 0;
  });
  addSeparator();
  QMenu* sections = addMenu(tr("Store section"));
  sections->setObjectName(QStringLiteral("sectionMenu"));
  // An action group is exclusive by default, so one section at a time is checked.
  auto* group = new QActionGroup(sections);
  const std::string itemId = item_.details->id;
  const auto choose = [&](const QString& name, const std::string& labelId) {
    // A section's name is shown as it is written: "Meat & Fish" has no
    // mnemonic.
    QAction* action =
        sections->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    action->setChecked(labelId == item_.details->labelId);
    action->setData(QString::fromStdString(labelId));
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, itemId, labelId] {
      // Only the section is set, so the edit names no other field; an empty `labelId` stands for
      // no section.
      session_.saveItemDetails(row_, ItemEdit{.itemId = itemId, .labelId = labelId});
    });
  };
  for (const auto& [id, name] : labels) choose(name, id);
  sections->addSeparator();
  choose(tr("No section"), std::string());
}

int ItemMenu::findItem() const {
  const std::vector<Item>& items = session_.shownList().items;
  // The old row is tried first, so of two equal items at 2 and 5, a menu opened on 5 stays with 5.
  // An item that no longer equals the copy counts as gone.
  if (row_ >= 0 && static_cast<size_t>(row_) < items.size() && items[row_] == item_) return row_;
  const auto found = std::ranges::find(items, item_);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

}  // namespace cartly
