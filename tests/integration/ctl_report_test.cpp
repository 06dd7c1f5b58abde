// kv7300ctl's reports against kv7300-sim over a real pseudo-terminal, with no
// display and no platform chosen: the tool must pick one that draws offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "support/ctl_run.h"
#include "support/qt_app.h"

namespace {

const QString kBin = QStringLiteral(KV_BINARY_DIR);

// pdftotext keeps the layout and writes to stdout; simplified() collapses runs of whitespace, so
// phrases split by the layout still match with single spaces.
QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

class CtlReports : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    ASSERT_TRUE(dir_.isValid());
    // Run without arguments, the simulator prints its pseudo-terminal's path as its first line of
    // output, and that path is expected under /dev/.
    sim_.start(kBin + "/kv7300-sim", QStringList{});
    ASSERT_TRUE(sim_.waitForStarted(5000));
    ASSERT_TRUE(sim_.waitForReadyRead(5000));
    port_ = QString::fromUtf8(sim_.readLine()).trimmed();
    ASSERT_TRUE(port_.startsWith("/dev/")) << port_.toStdString();
  }
  void TearDown() override {
    sim_.terminate();
    if (!sim_.waitForFinished(5000)) sim_.kill();
  }
  // As a script on a machine without a display runs it.
  kvtest::CtlRun ctl(const QStringList& args, const QString& lang = "C") {
    // The tool inherits the test's environment minus the display and platform variables, and LANG
    // and LC_ALL are both set, so `lang` alone decides the locale, which is C unless given.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("LANG", lang);
    env.insert("LC_ALL", lang);
    p.setProcessEnvironment(env);
    p.start(kBin + "/kv7300ctl", QStringList{"--port", port_, "--folder", dir_.path()} + args);
    return kvtest::FinishCtl(p);
  }
  QString file(const QString& name) const { return dir_.path() + "/" + name; }

  QTemporaryDir dir_;
  QProcess sim_;
  QString port_;
};

}  // namespace

TEST_F(CtlReports, TheCertificateOfTheLastRunAndOfARunPickedFromTheRecord) {
  // The zero and then the span at 50 are run, so the certificate of the last run shows the span
  // and 50.0.
  ASSERT_EQ(ctl({"zero"}).exitCode, 0);
  const kvtest::CtlRun span = ctl({"span", "--conc", "50"});
  ASSERT_EQ(span.exitCode, 0) << span.err.toStdString();

  const kvtest::CtlRun last = ctl({"certificate", "--out", file("last.pdf"), "--technician", "Hanako Sato"});
  ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
  EXPECT_TRUE(last.out.contains(file("last.pdf"))) << last.out.toStdString();
  const QString text = PdfText(file("last.pdf"));
  for (const char* expected : {"Calibration Certificate", "KV7300-00012345", "H2S", "Span", "50.0", "Hanako Sato"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

  // The zero, picked by its day from the record: no monitor needed, in Japanese.
  sim_.terminate();
  // The simulator is stopped first, so the picked certificate can only come from the record kept
  // in the folder.
  sim_.waitForFinished(5000);
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  const kvtest::CtlRun picked =
      ctl({"certificate", "--out", file("picked.pdf"), "--serial", "KV7300-00012345", "--date", today, "--paper", "letter"},
          "ja_JP.UTF-8");
  ASSERT_EQ(picked.exitCode, 0) << picked.err.toStdString();
  const QString ja = PdfText(file("picked.pdf"));
  EXPECT_TRUE(ja.contains("校正証明書")) << ja.toStdString();
  EXPECT_TRUE(ja.contains("KV7300-00012345")) << ja.toStdString();

  // An unknown serial exits 2, names the serial and writes no PDF.
  const kvtest::CtlRun none = ctl({"certificate", "--out", file("none.pdf"), "--serial", "NOSUCH"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.err.contains("NOSUCH")) << none.err.toStdString();
  EXPECT_FALSE(QFile::exists(file("none.pdf")));
}

TEST_F(CtlReports, AWriteWithReportGivesTheAsFoundAndAsLeftValues) {
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  // The files are read and written in binary mode so the sequence file's bytes, line endings
  // included, pass through unchanged.
  std::ifstream in(file("a.seq").toStdString(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string seq = all.str();
  const auto at = seq.find("AP,W,1,");
  ASSERT_NE(at, std::string::npos);
  // Only the first "AP,W,1," is changed, which is 7 characters, so b.seq differs from what the
  // monitor holds in one setting; the report is expected to mark a line with an asterisk and to
  // say "1 of ".
  seq.replace(at, 7, "AP,W,0,");
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;

  const kvtest::CtlRun write = ctl({"write", file("b.seq"), "--report", file("report.pdf")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  const QString text = PdfText(file("report.pdf"));
  for (const char* expected : {"Configuration Report: As Found / As Left", "KV7300-00012345", "H2S 100.0 ppm",
                               "* Alarm pattern Latch Reset", "1 of "})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
}

TEST_F(CtlReports, ReportArgumentsAreCheckedBeforeTheMonitorIsAsked) {
  // A folder named folder.pdf makes the --out case that points at it refer to something that
  // cannot be written as a file.
  QDir(dir_.path()).mkdir("folder.pdf");
  struct Case {
    QStringList args;
    const char* says;
  };
  const Case cases[] = {
      {{"certificate"}, "--out"},
      {{"certificate", "--out", file("folder.pdf")}, "folder.pdf"},
      {{"certificate", "--out", file("x.pdf"), "--date", "2026-01-01"}, "--serial"},
      {{"certificate", "--out", file("x.pdf"), "--serial", "S", "--date", "yesterday"}, "--date"},
      {{"certificate", "--out", file("x.pdf"), "--paper", "a3"}, "--paper"},
      {{"write", file("b.seq"), "--report", file("r.pdf"), "--dry-run"}, "--dry-run"},
      {{"read", "--report", file("r.pdf")}, "--report"},
      {{"read", "--out", file("r.pdf")}, "--out"},
  };
  // Each case must exit 2 and name the offending option or file in its message.
  for (const Case& c : cases) {
    const kvtest::CtlRun r = ctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  // Nothing went to the monitor.
  EXPECT_FALSE(QFile::exists(file("SerialLog.log")));
}
