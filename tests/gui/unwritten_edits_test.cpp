// Edits not written, in the main window: marked where they are, counted in
// the status bar, named by the preview of the command that does not write
// them, asked about before a command throws them away, and put back by
// Revert. And the settings grid saying why it refuses an edit.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <functional>

#include "base/texts.h"
#include "base/value_formats.h"
#include "main_window_rig.h"
#include "window_system.h"
#include "windows/settings_grid.h"

using kv::MessageBox;

namespace {

QString T(int id, std::initializer_list<std::string> args = {}) { return QString::fromStdString(kv::LoadText(id, args)); }

bool AnyWrite(const std::vector<std::string>& asked) {
  return std::any_of(asked.begin(), asked.end(), [](const std::string& b) { return b.find(",W,") != std::string::npos; });
}

}  // namespace

class UnwrittenEditsTest : public QObject {
  Q_OBJECT

  kvtest::MainWindowRig* rig_ = nullptr;

  kv::StatusGridView* grid() { return rig_->find<kv::StatusGridView>("vfgOption"); }
  QModelIndex cell(int column) { return grid()->model()->index(kv::StatusGridModel::kChannelRow, column); }

  // As a user types: into the box, then Tab to leave it.
  void typeIntoBox(const char* name, const QString& text) {
    auto* box = rig_->find<QLineEdit>(name);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
  }
  // The first key opens the cell's editor, Enter commits it.
  void typeIntoCell(int column, const QString& text) {
    grid()->setFocus();
    grid()->setCurrentIndex(cell(column));
    QTest::keyClick(grid(), text.at(0).toLatin1());
    auto* editor = grid()->findChild<QLineEdit*>("vfgOptionEditor");
    QVERIFY(editor);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid()->findChild<QLineEdit*>("vfgOptionEditor"));
  }
  // User ID, Alarm and Warning edited after a read.
  void readAndEditThree() {
    QTest::keyClick(rig_->window.get(), Qt::Key_F5);
    QVERIFY(rig_->session.Record().CommFlags());
    QVERIFY(rig_->activate());  // the progress window had it
    typeIntoBox("txtOption2", "NEW OWNER");
    typeIntoCell(kv::kColAlarm, "12");
    typeIntoCell(kv::kColWarning, "6");
    QCOMPARE(rig_->session.Record().Alarm(0), 12.0f);
    QCOMPARE(rig_->session.Record().Warning(0), 6.0f);
    QCOMPARE(rig_->session.Record().UserID(), std::string("NEW OWNER"));
  }

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void editedFieldsAreMarkedCountedAndRevertPutsTheReadValuesBack() {
    kvtest::MainWindowRig rig;
    rig_ = &rig;
    QVERIFY(rig.start());
    readAndEditThree();

    auto* userId = rig.find<QLineEdit>("txtOption2");
    QCOMPARE(userId->palette().color(QPalette::Base), kv::kEditedColor);
    QCOMPARE(userId->toolTip(), T(5880));
    QVERIFY(rig.find<QLineEdit>("txtOption0")->toolTip().isEmpty());  // the serial number was not edited
    QCOMPARE(cell(kv::kColAlarm).data(Qt::BackgroundRole).value<QColor>(), kv::kEditedColor);
    QVERIFY(cell(kv::kColAlarm).data(Qt::ToolTipRole).toString().contains(T(5880)));
    QVERIFY(!cell(kv::kColStel).data(Qt::BackgroundRole).isValid());
    auto* count = rig.find<QLabel>("lblEdits");
    QCOMPARE(count->text(), T(5881, {"3"}));
    QVERIFY(count->isVisible());

    auto* revert = rig.find<QPushButton>("cmdRevert");
    QVERIFY(revert->isEnabled());
    QCOMPARE(revert->accessibleName(), T(5883));
    QTest::mouseClick(revert, Qt::LeftButton);
    QCOMPARE(rig.session.Record().Alarm(0), 10.0f);
    QCOMPARE(rig.session.Record().Warning(0), 5.0f);
    QCOMPARE(rig.session.Record().UserID(), rig.device().UserID);
    QVERIFY(!rig.session.Record().Change_Alarm(0));
    QCOMPARE(userId->text(), QString::fromStdString(rig.device().UserID));
    QVERIFY(userId->toolTip().isEmpty());
    QVERIFY(!cell(kv::kColAlarm).data(Qt::BackgroundRole).isValid());
    QVERIFY(!count->isVisible());
    QVERIFY(MessageBox::shown().empty());
  }

  // Update leaves the User ID for Update ID, says so before it writes, and
  // the edit survives until Update ID writes it.
  void updateNamesTheEditOnlyUpdateIdWritesAndKeepsIt() {
    kvtest::MainWindowRig rig;
    rig_ = &rig;
    QVERIFY(rig.start());
    readAndEditThree();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    const QString update = MessageBox::shown().front().text;
    QVERIFY2(update.contains(T(5884, {"User ID"})), qPrintable(update));
    QCOMPARE(rig.device().gas.Alarm, 12.0);
    QVERIFY(rig.device().UserID != "NEW OWNER");
    QCOMPARE(rig.find<QLabel>("lblEdits")->text(), T(5881, {"1"}));
    QCOMPARE(rig.find<QLineEdit>("txtOption2")->toolTip(), T(5880));

    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption7"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    QCOMPARE(MessageBox::shown().front().title, T(5255));  // Update ID's own box
    QVERIFY(!MessageBox::shown().front().text.contains(T(5885, {""}).left(10)));
    QCOMPARE(rig.device().UserID.substr(0, 9), std::string("NEW OWNER"));
    QVERIFY(!rig.find<QLabel>("lblEdits")->isVisible());
  }

  // Each command that would throw the edits away asks first; No keeps them
  // and does nothing, Yes goes on.
  void commandsThatDropEditsAskFirst_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("read (F5)") << 0;
    QTest::newRow("load a file") << 1;
    QTest::newRow("power off") << 2;
    QTest::newRow("another port") << 3;
    QTest::newRow("exit") << 4;
  }
  void commandsThatDropEditsAskFirst() {
    QFETCH(int, command);
    for (const bool yes : {false, true}) {
      kvtest::MainWindowRig rig;
      rig_ = &rig;
      QVERIFY(rig.start());
      QTemporaryDir files;
      const QString seq = files.filePath("stored.seq");
      kv::FileDialog::setNextFileName(seq);
      rig.window->storeLocalFile();  // the sample values, before any edit
      readAndEditThree();
      rig.clearAsked();
      MessageBox::clearShown();
      const int madeBefore = rig.ports.made;

      MessageBox::setNextAnswer(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
      if (yes && command == 2) MessageBox::setNextAnswer(MessageBox::Answer::Yes);  // the power-off's own question
      if (yes && command == 4) MessageBox::setNextAnswer(MessageBox::Answer::Yes);
      switch (command) {
        case 0: QTest::keyClick(rig.window.get(), Qt::Key_F5); break;
        case 1:
          kv::FileDialog::setNextFileName(seq);
          QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
          break;
        case 2: QTest::mouseClick(rig.find<QPushButton>("cmdDown4"), Qt::LeftButton); break;
        case 3: rig.window->selectPort({kv::app::PortRequest::Kind::Irda, {}}); break;
        case 4: kvtest::PressCloseBox(rig.window->windowHandle()); break;
      }
      QTRY_VERIFY(!MessageBox::shown().empty());
      const QString question = MessageBox::shown().front().text;
      QVERIFY2(question.startsWith(T(5882, {"3"})), qPrintable(question));
      QCOMPARE(T(5882, {"3"}), QString("3 edits not written. Discard them?"));
      QVERIFY2(question.contains("\nUser ID: "), qPrintable(question));
      QVERIFY2(question.contains("\nAlarm: 10.0 -> 12.0"), qPrintable(question));
      QVERIFY(MessageBox::shown().front().defaultNo);
      if (!yes) {
        // Nothing happened: the edits are there, nothing went out, the port and the window stay.
        QCOMPARE(MessageBox::shown().size(), std::size_t{1});
        QCOMPARE(rig.session.Record().Alarm(0), 12.0f);
        QCOMPARE(rig.session.Record().UserID(), std::string("NEW OWNER"));
        QVERIFY(rig.asked().empty());
        QCOMPARE(rig.ports.made, madeBefore);
        QVERIFY(rig.window->isVisible());
        continue;
      }
      switch (command) {
        case 0: QTRY_VERIFY(!rig.asked().empty()); break;
        case 1: QCOMPARE(rig.session.Record().ImportFlag(), true); break;
        case 2: QTRY_VERIFY(std::any_of(rig.asked().begin(), rig.asked().end(), [](const std::string& b) { return b.find("RO,W,") != std::string::npos; })); break;
        case 3: QCOMPARE(rig.window->currentPort().kind, kv::app::PortRequest::Kind::Irda); break;
        case 4: QTRY_VERIFY(!rig.window->isVisible()); break;
      }
      QVERIFY(!AnyWrite(rig.asked()) || command == 2);
    }
  }

  // "abc" and 200 above a full scale of 100 are refused where the user
  // looks, as the detailed settings dialog says it; a mended value clears it.
  void theGridSaysWhyItRefusesAnEdit() {
    kvtest::MainWindowRig rig;
    rig_ = &rig;
    QVERIFY(rig.start());
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    QVERIFY(rig.activate());
    auto* note = rig.find<QLabel>("lblGridNote");
    QVERIFY(note);
    QVERIFY(!note->isVisible());

    const struct {
      int column;
      const char* typed;
      QString said;
    } cases[] = {
        {kv::kColAlarm, "abc", T(5587)},
        {kv::kColAlarm, "200", T(5496, {"100.0"})},
        {kv::kColStel, "x", T(5899)},
        {kv::kColAutoCal, "2", T(5494)},  // below the warning point
    };
    for (const auto& c : cases) {
      typeIntoCell(c.column, c.typed);
      QCOMPARE(note->text(), c.said);
      QVERIFY(note->isVisible());
    }
    QCOMPARE(rig.session.Record().Alarm(0), 10.0f);
    // A read replaces the values the note was about.
    typeIntoCell(kv::kColAlarm, "abc");
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    QVERIFY(rig.activate());
    QVERIFY(note->text().isEmpty());
    typeIntoCell(kv::kColAlarm, "abc");
    QCOMPARE(note->text(), T(5587));
    typeIntoCell(kv::kColAlarm, "11");
    QCOMPARE(rig.session.Record().Alarm(0), 11.0f);
    QVERIFY(note->text().isEmpty());
    QVERIFY(!note->isVisible());
  }

  // A value that breaks a rule is red; selected, it stays red.
  void aSelectedRedCellStillShowsRed() {
    kvtest::MainWindowRig rig;
    rig_ = &rig;
    QVERIFY(rig.start());
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    QVERIFY(rig.activate());
    typeIntoCell(kv::kColWarning, "20");  // above the alarm: both red
    QCOMPARE(cell(kv::kColWarning).data(Qt::ForegroundRole).value<QColor>(), kv::kInvalidTextColor);
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColWarning));
    QVERIFY(grid()->selectionModel()->isSelected(cell(kv::kColWarning)));
    const QImage image = grid()->viewport()->grab(grid()->visualRect(cell(kv::kColWarning))).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++red;
      }
    QVERIFY2(red >= 10, qPrintable(QString("%1 red pixels").arg(red)));
  }
};

QTEST_MAIN(UnwrittenEditsTest)
#include "unwritten_edits_test.moc"
