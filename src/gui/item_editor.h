// The item editor: the quantity, unit, food, note and store section of an
// item that has a unit or food, the unit, food and section chosen from the
// server's catalog (ListSession::catalog()).
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "lists/lists.h"
#include "session/list_session.h"
#include "sync/client.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace cartly {

class ItemEditor : public QDialog {
  Q_OBJECT
 public:
  // Edits `item`, which has details. A unit, food or section the catalog
  // doesn't hold is offered under a stand-in name, so that it can be kept.
  // An item without details is a new one: the editor then also offers a
  // plain text, which stands for the whole item when given.
  // `rules`: how the server writes the display the preview shows.
  ItemEditor(const Item& item, const Catalog& catalog, DisplayRules rules,
             QWidget* parent = nullptr);

  // Offers `catalog`'s entries from now on; what the user typed stays.
  void setCatalog(const Catalog& catalog);
  // The fields the user changed, each with its new value (for a new item,
  // those given). Valid once accepted.
  ItemEdit edit() const;
  bool isNew() const { return plainText != nullptr; }
  // A new item's plain text, trimmed; empty when the fields describe it.
  std::string plainItem() const;

  // A quantity as typed: "1.75", "1 3/4", "1 ³/₄", "½"; blank is 0. None for
  // anything else.
  static std::optional<double> parseQuantity(const QString& text);

  void accept() override;

  QLineEdit* plainText = nullptr;  // only for a new item
  QLineEdit* quantity = nullptr;
  QComboBox* unit = nullptr;
  QComboBox* food = nullptr;
  QLineEdit* note = nullptr;
  QComboBox* label = nullptr;
  QLabel* preview = nullptr;  // the item's text as it will show
  QLabel* problem = nullptr;  // why Save did nothing
  QDialogButtonBox* buttons = nullptr;

 private:
  // The id the chooser's text names: "" for blank, none for a name the
  // catalog doesn't hold.
  static std::optional<std::string> chosenId(const QComboBox* chooser);
  void fillChoosers();
  void updatePreview();
  void foodChosen();

  const Item item_;
  const ItemDetails original_;
  Catalog catalog_;
  DisplayRules rules_;
  QString quantityShown_;  // the quantity as the editor first showed it
};

}  // namespace cartly
