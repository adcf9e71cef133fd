// The built program asked for the window where no display can be opened:
// one line on standard error and status 1, never an abort.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// The defaults stand for a run that did not finish: status -1 fails the check for 1, while the
// crash check still passes.
struct Outcome {
  int status = -1;
  bool crashed = false;
  QString err;
};

// Blocks for up to 60 seconds. A program that cannot start or does not end in time yields the
// default Outcome, with its error output left out.
Outcome runCartly(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(CARTLY_BINARY), args);
  Outcome r;
  if (!p.waitForFinished(60000)) {
    // Killing only asks for the end; the second wait lets the process go before p is destroyed.
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.crashed = p.exitStatus() == QProcess::CrashExit;
  r.status = p.exitCode();
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

TEST(NoDisplayTest, OneLineAndStatusOne) {
  int argc = 1;
  char name[] = "nodisplay";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Starts empty rather than from the caller's environment, so the child inherits no display
  // variable from the desktop running the test.
  QProcessEnvironment base;
  base.insert("HOME", home.path());
  base.insert("PATH", qEnvironmentVariable("PATH"));
  base.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cartly-test-bus");

  struct Case {
    const char* name;
    QStringList args;
    std::vector<std::pair<const char*, const char*>> env;
  } cases[] = {
      {"no display variable", {}, {}},
      {"-o alone", {"-o"}, {}},
      // Set, but nothing answers there: the toolkit gives up.
      {"unreachable display", {}, {{"DISPLAY", ":4242"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so a DISPLAY set by one does not carry over.
    QProcessEnvironment env = base;
    for (const auto& [k, v] : c.env) env.insert(k, v);
    const Outcome r = runCartly(c.args, env);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("cartly: cannot open the window: no display"))
        << r.err.toStdString();
    // Exactly one newline: extra lines printed by the toolkit would fail here too.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  }
}

}  // namespace
