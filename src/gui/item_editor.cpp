/*
 * The dialog turns an item's details into fields and the fields back into an ItemEdit that holds
 * only the differences. The constructor fills the fields before it connects their signals; after
 * that, changes to them run updatePreview, which lays edit() over a copy of the original details.
 * setCatalog refills the choosers in place. accept checks the fields one by one and keeps the
 * dialog open at the first problem. Choosers hold names as text and ids as item data, with the
 * blank entry at index 0.
 */
#include "gui/item_editor.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "net/mealie_api.h"
#include "session/item_text.h"

namespace cartly {

namespace {

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

struct Choice {
  QString name;
  std::string id;
};

template <typename Entry>
std::vector<Choice> choicesOf(const std::vector<Entry>& entries) {
  std::vector<Choice> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({qstr(e.name), e.id});
  return out;
}

// Fills `chooser` with a blank entry (none) and `choices` by name, and shows
// `current`'s name, or `fallback` for an id the choices don't hold. When
// `keepChoice`, the entry chosen before stays chosen (under its new name),
// and a text that named none stays as typed.
void fill(QComboBox* chooser, std::vector<Choice> choices, const std::string& current,
          const QString& fallback, bool keepChoice) {
  const QString typed = chooser->currentText();
  // Qt::MatchFixedString ignores case, so "rye flour" finds "Rye flour". On the first fill the
  // chooser has no entries and this is -1.
  const int was = chooser->findText(typed.trimmed(), Qt::MatchFixedString);
  const QString chosen = was >= 0 ? chooser->itemData(was).toString() : qstr(current);
  std::ranges::sort(choices, [](const Choice& a, const Choice& b) {
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  if (!current.empty() && std::ranges::find(choices, current, &Choice::id) == choices.end()) {
    choices.insert(choices.begin(), {fallback, current});
  }
  // Clearing and adding entries change the current text. Unblocked, that would run updatePreview
  // and foodChosen on a half-filled chooser; the callers update the preview themselves afterwards.
  chooser->blockSignals(true);
  chooser->clear();
  chooser->addItem(QString(), QString());
  for (const auto& c : choices) chooser->addItem(c.name, qstr(c.id));
  if (keepChoice && was < 0) {
    // The text may name an entry of the new catalog: chosenId looks it up by text, so it then
    // counts as chosen.
    chooser->setEditText(typed);
  } else {
    const int at = chooser->findData(keepChoice ? chosen : qstr(current));
    // findData gives -1 when the chosen id is gone from the new choices; that becomes 0, the blank
    // entry.
    chooser->setCurrentIndex(std::max(at, 0));
  }
  chooser->blockSignals(false);
}

QComboBox* newChooser(QWidget* parent, const QString& name, const QString& placeholder) {
  auto* chooser = new QComboBox(parent);
  chooser->setObjectName(name);
  // This comes before the calls below, since a combo box has no line edit or completer until it is
  // editable.
  chooser->setEditable(true);
  // Typed text must not become an entry, or chosenId would accept names the catalog doesn't hold.
  chooser->setInsertPolicy(QComboBox::NoInsert);
  chooser->setMaxVisibleItems(12);
  chooser->lineEdit()->setPlaceholderText(placeholder);
  chooser->lineEdit()->setClearButtonEnabled(true);
  // Completion by any part of a name: "flour" finds "Rye flour".
  chooser->completer()->setFilterMode(Qt::MatchContains);
  chooser->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  chooser->completer()->setCompletionMode(QCompleter::PopupCompletion);
  return chooser;
}

}  // namespace

ItemEditor::ItemEditor(const Item& item, const Catalog& catalog, DisplayRules rules,
                       QWidget* parent)
    : QDialog(parent),
      item_(item),
      original_(item.details.value_or(ItemDetails{})),
      catalog_(catalog),
      rules_(rules) {
  setObjectName(QStringLiteral("itemEditor"));
  setWindowTitle(item.details ? tr("Edit Item") : tr("New Item"));
  // Whether plainText exists is what isNew() reports, so an existing item must leave it null. It
  // is created before the other fields because Qt's default tab order follows creation.
  if (!item.details) {
    plainText = new QLineEdit(this);
    plainText->setObjectName(QStringLiteral("plainText"));
    plainText->setPlaceholderText(tr("Or just type it, e.g. 2 Apples"));
  }
  setMinimumWidth(380);

  quantity = new QLineEdit(this);
  quantity->setObjectName(QStringLiteral("quantity"));
  quantity->setPlaceholderText(tr("e.g. 1 3/4 or 1.75"));
  quantity->setMaximumWidth(quantity->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 18);
  unit = newChooser(this, QStringLiteral("unit"), tr("No unit"));
  food = newChooser(this, QStringLiteral("food"), tr("No food"));
  note = new QLineEdit(qstr(original_.note), this);
  note->setObjectName(QStringLiteral("note"));
  note->setPlaceholderText(tr("Optional"));
  label = newChooser(this, QStringLiteral("label"), tr("No section"));

  preview = new QLabel(this);
  preview->setObjectName(QStringLiteral("preview"));
  preview->setTextFormat(Qt::PlainText);
  preview->setWordWrap(true);
  QFont big = preview->font();
  big.setPointSizeF(big.pointSizeF() * 1.2);
  big.setBold(true);
  preview->setFont(big);
  problem = new QLabel(this);
  problem->setObjectName(QStringLiteral("problem"));
  problem->setTextFormat(Qt::PlainText);
  problem->setWordWrap(true);
  QPalette warn = problem->palette();
  warn.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
  problem->setPalette(warn);
  problem->hide();

  buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  // Alt+S saves on every desktop: the buttons' letters are set here, not
  // left to the platform's, and no field below takes them.
  buttons->button(QDialogButtonBox::Save)->setText(tr("&Save"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &ItemEditor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ItemEditor::reject);

  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(8);
  if (plainText) form->addRow(tr("&Plain text"), plainText);
  form->addRow(tr("&Quantity"), quantity);
  form->addRow(tr("&Unit"), unit);
  form->addRow(tr("&Food"), food);
  form->addRow(tr("&Note"), note);
  form->addRow(tr("S&tore section"), label);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 16, 18, 14);
  column->setSpacing(10);
  column->addWidget(preview);
  column->addWidget(line);
  column->addLayout(form);
  column->addWidget(problem);
  column->addStretch(1);
  column->addWidget(buttons);

  // The dialog isn't visible yet, so this selects the item's own unit, food and section. No signal
  // is connected either, so foodChosen can't fill in a section for an item that has none.
  fillChoosers();
  // Stays null when the item has no unit or the catalog lacks it; quantityText then gets false, as
  // it does for a unit with `fraction` set.
  const CatalogUnit* shownUnit = nullptr;
  for (const auto& u : catalog_.units) {
    if (u.id == original_.unitId) shownUnit = &u;
  }
  // A quantity of 0 leaves the field blank, which parseQuantity reads back as 0.
  if (original_.quantity != 0) {
    quantityShown_ = qstr(quantityText(original_.quantity, shownUnit && !shownUnit->fraction));
  }
  quantity->setText(plainText ? QStringLiteral("1") : quantityShown_);
  updatePreview();
  if (plainText) {
    // Plain text stands for the whole item: the fields wait while it's there.
    connect(plainText, &QLineEdit::textChanged, this, [this](const QString& text) {
      // Spaces alone count as blank, as in plainItem(). Disabled fields keep their contents, so
      // clearing the plain text brings them back as they were.
      const bool fields = text.trimmed().isEmpty();
      for (QWidget* field : std::initializer_list<QWidget*>{quantity, unit, food, note, label}) {
        field->setEnabled(fields);
      }
      updatePreview();
    });
  }

  for (QComboBox* chooser : {unit, food, label}) {
    connect(chooser, &QComboBox::currentTextChanged, this, &ItemEditor::updatePreview);
  }
  connect(food, &QComboBox::currentTextChanged, this, &ItemEditor::foodChosen);
  connect(quantity, &QLineEdit::textChanged, this, &ItemEditor::updatePreview);
  connect(note, &QLineEdit::textChanged, this, &ItemEditor::updatePreview);
  QLineEdit* first = plainText ? plainText : quantity;
  first->setFocus(Qt::OtherFocusReason);
  first->selectAll();
}

// Also empty for an existing item, so callers can test the result without asking isNew() first.
std::string ItemEditor::plainItem() const {
  return plainText ? plainText->text().trimmed().toStdString() : std::string();
}

void ItemEditor::fillChoosers() {
  // False while the constructor runs, so the first fill shows the original values. Once the dialog
  // is on screen, a refill keeps what the user chose or typed.
  const bool keep = isVisible();
  fill(unit, choicesOf(catalog_.units), original_.unitId, tr("(current unit)"), keep);
  fill(food, choicesOf(catalog_.foods), original_.foodId, tr("(current food)"), keep);
  fill(label, choicesOf(catalog_.labels), original_.labelId,
       item_.title.empty() ? tr("(current section)") : qstr(item_.title), keep);
}

// The new catalog must be stored first, as both calls after it read `catalog_`.
void ItemEditor::setCatalog(const Catalog& catalog) {
  catalog_ = catalog;
  fillChoosers();
  updatePreview();
}

std::optional<double> ItemEditor::parseQuantity(const QString& text) {
  const std::string typed = text.trimmed().toStdString();
  if (typed.empty()) return 0.0;
  auto amount = parseLeadingAmount(typed);
  // Anything left over after the amount refuses the whole text, so a number followed by a word is
  // not cut down to the number.
  if (!amount || !amount->rest.empty()) return std::nullopt;
  return amount->amount;
}

std::optional<std::string> ItemEditor::chosenId(const QComboBox* chooser) {
  const QString typed = chooser->currentText().trimmed();
  if (typed.isEmpty()) return std::string();
  const int at = chooser->findText(typed, Qt::MatchFixedString);
  // -1 is no match and 0 is the blank entry; real choices start at 1.
  if (at <= 0) return std::nullopt;
  return chooser->itemData(at).toString().toStdString();
}

ItemEdit ItemEditor::edit() const {
  ItemEdit out;
  out.itemId = original_.id;
  // The text is compared before the number, so an untouched field is never a change, even if its
  // text doesn't parse back to exactly the stored quantity. Text that doesn't parse is left out,
  // which lets updatePreview call this while the user is typing.
  if (quantity->text() != quantityShown_) {
    if (auto q = parseQuantity(quantity->text()); q && *q != original_.quantity) out.quantity = q;
  }
  // None means unchanged or not a known name. A blank chooser gives "", which differs from a
  // stored id and so clears it; "" against "" is no change.
  auto changed = [](const QComboBox* chooser, const std::string& was) {
    auto id = chosenId(chooser);
    return id && *id != was ? id : std::nullopt;
  };
  out.unitId = changed(unit, original_.unitId);
  out.foodId = changed(food, original_.foodId);
  out.labelId = changed(label, original_.labelId);
  if (const std::string typed = note->text().toStdString(); typed != original_.note) {
    out.note = typed;
  }
  return out;
}

void ItemEditor::accept() {
  QString why;
  // Plain text replaces the whole item, so whatever the disabled fields hold isn't checked.
  if (!plainItem().empty()) {
    QDialog::accept();
    return;
  }
  if (!parseQuantity(quantity->text())) {
    why = tr("“%1” is not a quantity. Write it as 2, 1.75, 1 3/4 or ½.").arg(quantity->text());
  } else if (!chosenId(unit)) {
    why = tr("There is no unit named “%1”.").arg(unit->currentText().trimmed());
  } else if (!chosenId(food)) {
    why = tr("There is no food named “%1”.").arg(food->currentText().trimmed());
  } else if (!chosenId(label)) {
    why = tr("There is no store section named “%1”.").arg(label->currentText().trimmed());
  } else if (isNew() && chosenId(unit)->empty() && chosenId(food)->empty() &&
             note->text().trimmed().isEmpty()) {
    why = tr("Choose a food or a unit, write a note, or type the item as plain text.");
  }
  if (!why.isEmpty()) {
    problem->setText(why);
    problem->show();
    // Returning without QDialog::accept() keeps the dialog open with its fields as they are.
    return;
  }
  QDialog::accept();
}

void ItemEditor::updatePreview() {
  if (!plainItem().empty()) {
    preview->setText(plainText->text().trimmed());
    problem->hide();
    return;
  }
  // Starts from the original details, so a field that is unchanged, or can't be read yet, previews
  // with its old value.
  ItemDetails d = original_;
  ItemEdit e = edit();
  if (e.quantity) d.quantity = *e.quantity;
  if (e.unitId) d.unitId = *e.unitId;
  if (e.foodId) d.foodId = *e.foodId;
  if (e.note) d.note = *e.note;
  auto text = displayText(d, catalog_, rules_);
  if (text && !text->empty()) {
    preview->setText(qstr(*text));
  } else {
    preview->setText(isNew() ? tr("New item") : qstr(item_.text));
  }
  // Any edit takes the last problem away; the next Save checks afresh.
  problem->hide();
}

void ItemEditor::foodChosen() {
  // A food brings its own store section, unless one is chosen already.
  if (!label->currentText().trimmed().isEmpty()) return;
  auto id = chosenId(food);
  // This runs at each change of the text, so a half-typed name that matches no food ends here.
  if (!id || id->empty()) return;
  for (const auto& f : catalog_.foods) {
    if (f.id != *id || f.labelId.empty()) continue;
    const int at = label->findData(qstr(f.labelId));
    // Skips a section the chooser doesn't hold (-1) and the blank entry (0). Setting the index
    // makes the label's own signal refresh the preview.
    if (at > 0) label->setCurrentIndex(at);
  }
}

}  // namespace cartly
