// Drives the built window from inside its own process, for tests of the
// binary: preloaded (LD_PRELOAD) into the program, it starts with the
// application and works the window's widgets as a user would, found by their
// object names. CARTLY_DRIVER says what to do:
//   "edit":  adds the list "Groceries", chooses it, adds "milk" and "eggs",
//            ticks "milk", then prints "saved" once the window says that
//            nothing waits to be saved (its "changesSaving" property is 0);
//   "print": chooses the first list and prints its items, "+" before a
//            ticked one, one a line, then "done" and quits.
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

QWidget* mainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->findChild<QListView*>(QStringLiteral("items")) && w->isVisible()) return w;
  }
  return nullptr;
}

template <class T>
T* widget(const char* name) {
  QWidget* w = mainWindow();
  return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

void say(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// Runs `step` every 20 ms until it returns true.
void every(std::function<bool()> step) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start(20);
}

void clickRow(QListView* view, int row) {
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(row, 0)).center());
}

void type(QLineEdit* entry, const QString& text) {
  entry->setText(text);
  QTest::keyClick(entry, Qt::Key_Return);
}

// A click on row `row`'s check box: a click on its text only selects it.
void tickRow(QListView* view, int row) {
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  const int box = view->style()->pixelMetric(QStyle::PM_IndicatorWidth);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    QPoint(rect.left() + 4 + box / 2, rect.center().y()));
}

int rowOf(QListView* view, const QString& text) {
  for (int i = 0; i < view->model()->rowCount(); ++i) {
    if (view->model()->index(i, 0).data().toString() == text) return i;
  }
  return -1;
}

void edit() {
  every([] {
    auto* lists = widget<QListView>("lists");
    if (!lists) return false;
    type(widget<QLineEdit>("addList"), QStringLiteral("Groceries"));
    clickRow(lists, rowOf(lists, QStringLiteral("Groceries")));
    auto* items = widget<QListView>("items");
    type(widget<QLineEdit>("addItem"), QStringLiteral("milk"));
    type(widget<QLineEdit>("addItem"), QStringLiteral("eggs"));
    tickRow(items, rowOf(items, QStringLiteral("milk")));
    every([] {
      if (mainWindow()->property("changesSaving").toInt() != 0) return false;
      say(QStringLiteral("saved"));
      return true;
    });
    return true;
  });
}

void print() {
  every([] {
    auto* lists = widget<QListView>("lists");
    if (!lists || lists->model()->rowCount() == 0) return false;
    clickRow(lists, 0);
    auto* items = widget<QListView>("items");
    for (int i = 0; i < items->model()->rowCount(); ++i) {
      const QModelIndex index = items->model()->index(i, 0);
      const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      say((ticked ? QStringLiteral("+") : QString()) + index.data().toString());
    }
    say(QStringLiteral("done"));
    QCoreApplication::quit();
    return true;
  });
}

void startDriver() {
  const QByteArray what = qgetenv("CARTLY_DRIVER");
  // Once the event loop runs: the window is built and shown by then.
  QTimer::singleShot(0, qApp, [what] {
    if (what == "edit") edit();
    if (what == "print") print();
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
