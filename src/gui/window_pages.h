// What fills the window under the filter: the sign-in page, or the two
// panes, the lists in a sidebar (ListsPane) beside the chosen list's items
// (ItemsTab) in a splitter. Narrower than kNarrowWidth the panes fold into
// one: the lists, or the items with a button back to the lists. The pages
// speak in the session's terms (ListSession::Tab): kServerTab is the
// sign-in page, kListsTab and kItemsTab are the panes with that one in
// front, which only tells while they are folded. The window decides which
// to show; a choice of the user's made here (the back button) is told
// through chosen(). UI thread.
#pragma once

#include <QStackedWidget>

class QSplitter;
class QToolButton;

namespace cartly {

class ItemsTab;
class ListsPane;
class SignInPage;

class WindowPages : public QStackedWidget {
  Q_OBJECT
 public:
  // Below this width the panes fold into one.
  static constexpr int kNarrowWidth = 600;

  // Lays out `lists` and `items` side by side, the sidebar `sidebarWidth`
  // wide.
  WindowPages(ListsPane* lists, ItemsTab* items, int sidebarWidth, QWidget* parent = nullptr);

  // Shows page `tab` (ListSession::Tab); any other value shows the lists.
  void showPage(int tab);
  // kServerTab while the sign-in page shows, else the pane in front.
  int page() const;
  // The panes are folded into one.
  bool narrow() const { return narrow_; }
  // The items can be seen: the panes show, side by side or with the items in
  // front.
  bool itemsShown() const;
  // The pane in front (the lists while the sign-in page shows).
  QWidget* frontPane() const;
  // The sidebar's width as the user left it in the two-pane form.
  int sidebarWidth() const { return sidebarWidth_; }
  // The user's choice of page `tab`, as the back button makes it.
  void choose(int tab) { emit chosen(tab); }
  // The sign-in page, made the first time it is asked for: most starts
  // never show it, and its heading's font costs a start-up.
  SignInPage* signInPage();

  QSplitter* panes = nullptr;
  // The items with the back button over them.
  QWidget* itemsPane = nullptr;
  QToolButton* back = nullptr;  // shown only while folded

 signals:
  void chosen(int tab);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Shows the panes folded or not, as the width asks.
  void fold();

  SignInPage* signInPage_ = nullptr;
  ListsPane* lists_;
  int front_;
  bool narrow_ = false;
  int sidebarWidth_;
};

}  // namespace cartly
