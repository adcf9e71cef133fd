// The built program's window, killed with SIGKILL as soon as it says that
// nothing waits to be saved, and started again over the same data folder:
// every change it had taken is there. The window is worked from inside by
// the preloaded driver of tests/window_driver.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace {

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    env_.insert("HOME", home_.path());
    env_.insert("XDG_CONFIG_HOME", home_.path() + "/config");
    env_.insert("XDG_DATA_HOME", home_.path() + "/data");
    env_.insert("XDG_CACHE_HOME", home_.path() + "/cache");
    env_.insert("PATH", qEnvironmentVariable("PATH"));
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cartly-test-bus");
    env_.insert("LD_PRELOAD", CARTLY_WINDOW_DRIVER);
  }

  // Starts the window with the driver doing `what`.
  void start(QProcess& p, const char* what) {
    QProcessEnvironment env = env_;
    env.insert("CARTLY_DRIVER", what);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CARTLY_BINARY), {});
    ASSERT_TRUE(p.waitForStarted(30000));
  }
  // The driver's lines up to and including `last` (all of them when it
  // never comes).
  static QStringList linesUntil(QProcess& p, const QString& last) {
    QStringList lines;
    while (!lines.contains(last)) {
      if (!p.canReadLine() && !p.waitForReadyRead(60000)) break;
      while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
    }
    return lines;
  }

  QTemporaryDir home_;
  QProcessEnvironment env_;
};

TEST_F(KillTest, WhatTheWindowSaidWasSavedOutlivesKillNine) {
  int argc = 1;
  char name[] = "kill";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  QProcess editing;
  start(editing, "edit");
  EXPECT_EQ(linesUntil(editing, "saved"), QStringList{"saved"})
      << editing.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(editing.processId()), SIGKILL);
  ASSERT_TRUE(editing.waitForFinished(30000));
  EXPECT_EQ(editing.exitStatus(), QProcess::CrashExit);

  QProcess printing;
  start(printing, "print");
  EXPECT_EQ(linesUntil(printing, "done"), (QStringList{"eggs", "+milk", "done"}))
      << printing.readAllStandardError().toStdString();
  EXPECT_TRUE(printing.waitForFinished(30000));
}

}  // namespace
