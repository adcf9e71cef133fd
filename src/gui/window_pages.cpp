/*
 * Shows either a splitter with the lists beside the items or the sign-in page, and folds the
 * splitter to a single pane when the width is small. showPage() records the chosen pane in front_,
 * resizeEvent() records in narrow_ whether the width is small, and fold() turns those two into
 * what is visible. front_ is kept up in the wide layout too, so a window made narrow folds to the
 * pane last chosen.
 */
#include "gui/window_pages.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/items_tab.h"
#include "gui/lists_pane.h"
#include "gui/sign_in_page.h"
#include "session/list_session.h"

namespace cartly {

WindowPages::WindowPages(ListsPane* lists, ItemsTab* items, int sidebarWidth, QWidget* parent)
    : QStackedWidget(parent),
      lists_(lists),
      front_(ListSession::kListsTab),
      sidebarWidth_(sidebarWidth) {
  setObjectName(QStringLiteral("pages"));

  itemsPane = new QWidget(this);
  itemsPane->setObjectName(QStringLiteral("itemsPane"));
  auto* itemsColumn = new QVBoxLayout(itemsPane);
  itemsColumn->setContentsMargins(0, 0, 0, 0);
  itemsColumn->setSpacing(0);
  back = new QToolButton(itemsPane);
  back->setObjectName(QStringLiteral("backToLists"));
  back->setText(tr("Lists"));
  back->setArrowType(Qt::LeftArrow);
  back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back->setAutoRaise(true);
  back->setToolTip(tr("Back to the lists (Alt+Left)"));
  back->setAccessibleName(tr("Back to the lists"));
  back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  back->hide();
  auto* backRow = new QHBoxLayout();
  backRow->setContentsMargins(6, 0, 6, 0);
  backRow->addWidget(back);
  backRow->addStretch(1);
  itemsColumn->addLayout(backRow);
  itemsColumn->addWidget(items, 1);
  connect(back, &QToolButton::clicked, this, [this] { choose(ListSession::kListsTab); });

  panes = new QSplitter(Qt::Horizontal, this);
  panes->setObjectName(QStringLiteral("panes"));
  panes->setChildrenCollapsible(false);
  panes->addWidget(lists);
  panes->addWidget(itemsPane);
  // A wider window widens the items; the sidebar keeps what the user gave it.
  panes->setStretchFactor(0, 0);
  panes->setStretchFactor(1, 1);
  panes->setSizes({sidebarWidth_, 2 * sidebarWidth_});
  connect(panes, &QSplitter::splitterMoved, this, [this] {
    // A folded splitter has one pane hidden, so its sizes say nothing of the width the user chose.
    if (!narrow_) sidebarWidth_ = panes->sizes().value(0, sidebarWidth_);
  });

  addWidget(panes);
}

SignInPage* WindowPages::signInPage() {
  if (signInPage_ == nullptr) {
    signInPage_ = new SignInPage(this);
    addWidget(signInPage_);
    connect(signInPage_->useOffline, &QPushButton::clicked, this,
            [this] { choose(ListSession::kListsTab); });
  }
  return signInPage_;
}

void WindowPages::showPage(int tab) {
  if (tab == ListSession::kServerTab) {
    setCurrentWidget(signInPage());
    return;
  }
  // Any other value falls back to the lists. The sign-in branch above leaves front_ alone.
  front_ = tab == ListSession::kItemsTab ? ListSession::kItemsTab : ListSession::kListsTab;
  setCurrentWidget(panes);
  // Side by side, both panes show whichever is in front.
  if (narrow_) fold();
}

int WindowPages::page() const {
  // Reads the member, since signInPage() would build the page just to answer.
  return signInPage_ != nullptr && currentWidget() == signInPage_
             ? static_cast<int>(ListSession::kServerTab)
             : front_;
}

bool WindowPages::itemsShown() const {
  return currentWidget() == panes && (!narrow_ || front_ == ListSession::kItemsTab);
}

QWidget* WindowPages::frontPane() const {
  // In the wide layout itemsShown() is true even with the lists in front, so front_ decides there;
  // on the sign-in page the answer is the lists.
  if (itemsShown() && (narrow_ || front_ == ListSession::kItemsTab)) return itemsPane;
  return lists_;
}

void WindowPages::resizeEvent(QResizeEvent* event) {
  QStackedWidget::resizeEvent(event);
  const bool narrow = event->size().width() < kNarrowWidth;
  // Only crossing kNarrowWidth folds; doing it at every resize would set the splitter's sizes over
  // and over. A width of exactly kNarrowWidth counts as wide.
  if (narrow == narrow_) return;
  narrow_ = narrow;
  fold();
}

void WindowPages::fold() {
  const bool listsShown = !narrow_ || front_ == ListSession::kListsTab;
  const bool itemsShown = !narrow_ || front_ == ListSession::kItemsTab;
  lists_->setVisible(listsShown);
  itemsPane->setVisible(itemsShown);
  back->setVisible(narrow_);
  // Unfolding brings back the remembered sidebar: 280 in a width of 900 gives {280, 620}. max()
  // keeps the second size positive when the sidebar alone would fill the width.
  if (!narrow_) panes->setSizes({sidebarWidth_, std::max(1, width() - sidebarWidth_)});
  // The pane that came forward is laid out now, not at the next pass of the
  // event loop: what scrolls it to a row right after (the item just added,
  // the one being edited) finds it at its size.
  panes->refresh();
}

}  // namespace cartly
