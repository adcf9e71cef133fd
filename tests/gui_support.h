// Shared set-up for the window's tests: one QApplication per process, per
// test a temporary home (settings, data, keyrings) and a log capture, and the
// window's widgets found by their object names.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/updating_entry.h"
#include "gui/window_deps.h"
#include "gui/window_pages.h"
#include "lists/lists.h"
#include "testing/list_shorthand.h"
#include "testing/log_capture.h"
#include "testing/signed_in.h"

namespace cartly::testing {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "cartly-test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* a = new QApplication(argc, argv);
    registerAppIdentity();
    return a;
  }();
  return *instance;
}

// Waits for `cond`, processing events, at most `timeout`.
template <class Cond>
bool waitFor(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return QTest::qWaitFor(cond, static_cast<int>(timeout.count()));
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    const QByteArray home = home_.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home_.path() + "/config");
    app();
    log_.emplace();
  }

  void TearDown() override {
    windows_.clear();
    log_.reset();
  }

  // The lines logged since SetUp (or clearLogs), without date and time.
  std::vector<std::string> logs() { return log_->texts(); }
  void clearLogs() { log_->clear(); }

  QString home() const { return home_.path(); }

  // The program's own pieces, with the sign-ins counted.
  WindowDeps deps() {
    WindowDeps d = defaultWindowDeps();
    d.signIn = countedSignIn(signIns_, d.signIn);
    return d;
  }

  // A started window; it lives until the test ends or is closed by the test.
  MainWindow& startWindow(WindowDeps d) {
    windows_.push_back(std::make_unique<MainWindow>(std::move(d)));
    windows_.back()->start();
    return *windows_.back();
  }
  MainWindow& startWindow() { return startWindow(deps()); }
  void closeWindows() { windows_.clear(); }

  std::atomic<int> signIns_{0};

 private:
  QTemporaryDir home_;
  std::optional<LogCapture> log_;  // from SetUp to TearDown
  std::vector<std::unique_ptr<MainWindow>> windows_;
};

// The child of `parent` named `name`; a missing one fails the test.
template <class T>
T* child(const QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) ADD_FAILURE() << "no " << name;
  return found;
}

// The window's widgets, as a user reaches them.
struct Widgets {
  explicit Widgets(const MainWindow& w)
      : window(w),
        pages(child<WindowPages>(w, "pages")),
        server(child<QLineEdit>(w, "server")),
        userName(child<QLineEdit>(w, "userName")),
        password(child<QLineEdit>(w, "password")),
        connect(child<QPushButton>(w, "connect")),
        addList(child<QLineEdit>(w, "addList")),
        addListButton(child<QToolButton>(w, "addListButton")),
        lists(child<QListView>(w, "lists")),
        addItem(child<UpdatingEntry>(w, "addItem")),
        addButton(child<QToolButton>(w, "addButton")),
        items(child<QListView>(w, "items")),
        workOffline(child<QAction>(w, "workOffline")),
        syncNow(child<QAction>(w, "syncNow")),
        deleteCompleted(child<QAction>(w, "deleteCompleted")),
        about(child<QAction>(w, "about")) {}

  // The open dialogs, or null.
  QMessageBox* errorDialog() const { return dialog("errorDialog"); }
  QMessageBox* confirmDialog() const { return dialog("confirmDialog"); }
  QMessageBox* aboutDialog() const { return dialog("aboutDialog"); }
  QMessageBox* goneListDialog() const { return dialog("goneListDialog"); }

  // The session's tab the window has in front (ListSession::Tab).
  int page() const { return window.currentPage(); }

  // The rows a view shows.
  int listRows() const { return lists->model()->rowCount(); }
  int itemRows() const { return items->model()->rowCount(); }
  QString itemText(int row) const { return items->model()->index(row, 0).data().toString(); }
  bool itemTicked(int row) const {
    return items->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  }

  const MainWindow& window;
  WindowPages* pages;
  QLineEdit* server;
  QLineEdit* userName;
  QLineEdit* password;
  QPushButton* connect;
  QLineEdit* addList;
  QToolButton* addListButton;
  QListView* lists;
  UpdatingEntry* addItem;
  QToolButton* addButton;
  QListView* items;
  QAction* workOffline;  // checked while synchronisation is off
  QAction* syncNow;
  QAction* deleteCompleted;
  QAction* about;

 private:
  QMessageBox* dialog(const char* name) const {
    return window.findChild<QMessageBox*>(QString::fromLatin1(name));
  }
};

}  // namespace cartly::testing
