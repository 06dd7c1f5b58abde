// Certificates and as-found / as-left reports rendered to PDF from the
// virtual monitor in process, read back with pdftotext.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/report_content.h"
#include "base/text_helpers.h"
#include "app/session_rig.h"
#include "base/texts.h"
#include "report/pdf_report.h"
#include "support/test_files.h"

namespace {

// Report drawing needs a QGuiApplication, and tests share one. It is made once in function-local
// statics so argc and argv outlive it, as Qt requires. An application that already exists is
// reused.
void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "report_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// Returns only standard output, decoded as UTF-8. A tool still running after 30 s yields a
// bracketed marker instead, so later find() checks fail with a readable message rather than hang.
std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) return "<" + program.toStdString() + " did not finish>";
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

// The page's text with runs of blanks made one, so table columns read as words.
std::string PdfText(const std::filesystem::path& pdf) {
  // -layout keeps table columns in place and "-" sends the text to stdout. The loop then drops
  // every space that follows a space, so "50.0␣␣␣␣ppm" becomes "50.0 ppm". Tabs and newlines are
  // kept.
  std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Each test gets its own temporary folder. TearDown puts English back because tests change the
// language for the whole process.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGuiApp(); }
  void TearDown() override { kv::SetLanguage(kv::Language::English); }
  kvtest::TempFolder out;
};

// Pairs a paper setting with the page size line pdfinfo prints for it, so a test can check the PDF
// has the requested size.
struct Paper {
  kv::report::Paper paper;
  const char* size;  // as pdfinfo gives it
};
const Paper kPapers[] = {{kv::report::Paper::A4, "595 x 842 pts (A4)"},
                         {kv::report::Paper::Letter, "612 x 792 pts (letter)"}};

// Reads the number after "Pages:" (at + 6 skips those six characters, and stoi skips the padding).
// "Pages:          1" gives 1, and output without that label gives -1.
int Pages(const std::string& info) {
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

}  // namespace

TEST_F(Reports, ACertificateOfARunOnTheVirtualMonitorReadsBackInBothLanguages) {
  kvtest::SessionRig rig;
  rig.monitor.model().readingBase = 7.0;
  // The monitor's base reading is set before calibrating, so the run's steps carry values from it.
  ASSERT_TRUE(rig.calibrate(5));
  const kv::CalibrationRun& run = rig.session.CurrentRun();
  for (kv::Language lang : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(lang);
    for (const Paper& paper : kPapers) {
      SCOPED_TRACE(std::string(lang == kv::Language::English ? "en " : "ja ") + paper.size);
      // Every pass overwrites the same file, so the file pdffonts checks after the loops is the
      // last one written: Japanese on letter.
      const auto pdf = out.path() / "certificate.pdf";
      const auto content = kv::app::MakeCertificate(run, "Hanako Sato", rig.now());
      ASSERT_EQ(kv::report::WriteCertificatePdf(pdf.string(), content, paper.paper), "");
      const std::string text = PdfText(pdf);
      // Step 1's row is expected as value, before and after joined by single spaces. This only
      // matches because PdfText collapses the column padding.
      for (const std::string& expected :
           {kv::LoadText(5840), kv::LoadText(5608) + " KV7300-00012345", std::string("H2S"),
            kv::LoadText(5219) + " " + kv::FormatDate(run.steps[1].pcTime, "yyyy/mm/dd hh:nn:ss"),
            "50.0 " + run.steps[1].before + " " + run.steps[1].after, std::string("Hanako Sato"),
            content.signOff.at(2).caption + " 2026/06/03", kv::LoadText(5604, {"50.0", "ppm"})})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n---\n" << text;
      // Each certificate must fit on exactly one page and have the requested paper size.
      const std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf.string())});
      EXPECT_EQ(Pages(info), 1) << info;
      EXPECT_NE(info.find(paper.size), std::string::npos) << info;
    }
  }
  // The Japanese pages are drawn in a font that has the glyphs.
  EXPECT_NE(RunTool("pdffonts", {QString::fromStdString((out.path() / "certificate.pdf").string())}).find("IPA"),
            std::string::npos);
}

TEST_F(Reports, AnAsFoundAsLeftReportOfAWriteReadsBackInBothLanguages) {
  kvtest::SessionRig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  // A copy of the record taken before the edit serves as the as-found side. The change to warning
  // 0 is then written by Update.
  const kv::clsInstrument found = rig.session.Record();
  rig.session.Record().setWarning(0, 7.5f);
  ASSERT_TRUE(rig.session.Update().ok());
  for (kv::Language lang : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(lang);
    SCOPED_TRACE(lang == kv::Language::English ? "en" : "ja");
    const auto pdf = out.path() / "report.pdf";
    const auto content = kv::app::MakeSettingsReport(&found, rig.session.AsLeft(), rig.session.AsLeftFrom(),
                                                     rig.now(), "Hanako Sato");
    ASSERT_EQ(kv::report::WriteSettingsReportPdf(pdf.string(), content, kv::report::Paper::A4), "");
    const std::string text = PdfText(pdf);
    const std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf.string())});
    // The page count is read from the PDF itself, so the last page's footer text can be expected
    // with that same number twice.
    const int pages = Pages(info);
    EXPECT_GE(pages, 2);
    for (const std::string& expected :
         {kv::LoadText(5846), kv::LoadText(5608) + " KV7300-00012345", std::string("H2S 100.0 ppm"),
          "* " + kv::Trim(kv::LoadText(5650)) + " 5.0 ppm 7.5 ppm",
          kv::LoadText(5850, {"1", std::to_string(content.settings.rows.size())}),
          kv::LoadText(5854, {std::to_string(pages), std::to_string(pages)})})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n---\n" << text;
  }
}

// Cases run in array order, and the last case's entry count relies on the first case having
// created locked.
TEST_F(Reports, AFailedWriteSaysWhyAndLeavesNoFileBehind) {
  kvtest::SessionRig rig;
  ASSERT_TRUE(rig.calibrate(1));
  const auto content = kv::app::MakeCertificate(rig.session.CurrentRun(), "", rig.now());
  struct Case {
    const char* what;
    std::filesystem::path target;
    // The setUp callback prepares the case on disk. Returning false skips the case instead of
    // failing it.
    std::function<bool()> setUp;  // false: the case cannot be made here
  };
  const auto locked = out.path() / "locked";
  const auto missing = out.path() / "no such folder";
  const auto folder = out.path() / "a folder.pdf";
  const Case cases[] = {
      {"a read-only folder", locked / "certificate.pdf",
       [&] {
         std::filesystem::create_directory(locked);
         ::chmod(locked.c_str(), 0555);
         // chmod 0555 takes away write permission, but root can still write. The case is skipped
         // when access() still reports the folder as writable.
         return ::access(locked.c_str(), W_OK) != 0;  // root writes anyway
       }},
      {"a folder that does not exist", missing / "certificate.pdf", [] { return true; }},
      {"a path that is a folder", folder,
       [&] {
         std::filesystem::create_directory(folder);
         return true;
       }},
  };
  for (const Case& c : cases) {
    // A skipped case is printed, not counted as a failure.
    if (!c.setUp()) {
      std::printf("skipped: %s\n", c.what);
      continue;
    }
    const std::string error = kv::report::WriteCertificatePdf(c.target.string(), content, kv::report::Paper::A4);
    EXPECT_NE(error, "") << c.what;
    // The error must name the folder the file was to go in. For locked/certificate.pdf that is
    // "locked", and for the folder case it is the temporary folder's own name.
    EXPECT_NE(error.find(c.target.parent_path().filename().string()), std::string::npos) << c.what << ": " << error;
    // The writer must not create a missing folder on its way to failing.
    if (c.target.parent_path() == missing) {
      EXPECT_FALSE(std::filesystem::exists(missing));
      continue;
    }
    // Nothing in the folder but what was there.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c.target.parent_path())) ++entries;
    // The folder case's parent holds just "a folder.pdf" and "locked". locked exists there even
    // when its case was skipped, because setUp creates it before the access check. A failed write
    // into locked must leave it empty.
    EXPECT_EQ(entries, c.target == folder ? std::size_t{2} : std::size_t{0}) << c.what;
  }
  ::chmod(locked.c_str(), 0755);
}

TEST_F(Reports, WithoutAFontForJapaneseTheReportSaysWhatToInstall) {
  kv::SetLanguage(kv::Language::Japanese);
  std::string problem;
  // None at all, and one that claims nothing but has Latin letters only.
  for (const QStringList& families : {QStringList{"No Such Family"}, QStringList{"DejaVu Sans"}}) {
    EXPECT_EQ(kv::report::ReportFontFamily(problem, families), QString()) << families.join(",").toStdString();
    EXPECT_EQ(problem, kv::LoadText(5853));
  }
  // Without a list, a family installed on the test machine is found and the problem is cleared.
  EXPECT_EQ(kv::report::ReportFontFamily(problem), "IPAGothic");
  EXPECT_EQ(problem, "");
  kv::SetLanguage(kv::Language::English);
  // In English, a Latin-only family is accepted.
  EXPECT_EQ(kv::report::ReportFontFamily(problem, {"DejaVu Sans"}), "DejaVu Sans");
  EXPECT_EQ(problem, "");
}
