/*
 * Builds the program's desktop pieces: its icon and desktop name, the start language, the paths of
 * its documents, and the About, guide and Preferences dialogs. Texts come from numbered entries
 * split on '|' by TextPart, and captions lose their key marks through Plain before they serve as
 * accessible names. Documents are looked up first beside the installed program and then, when
 * KV_SOURCE_DIR is defined, in the source tree. Each dialog lays itself out in its constructor and
 * applies the program font last. Preferences edits a copy of the values, writes it to the user
 * configuration, and replaces the caller's values and accepts only when that write succeeds.
 */
#include "windows/desktop_extras.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "base/texts.h"
#include "files/config_edit.h"
#include "files/update_log.h"
#include "platform/qt_text.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

#ifndef KV_VERSION
// Builds without these definitions still compile, and the About version line then shows these
// defaults.
#define KV_VERSION "0"
#endif
#ifndef KV_BUILD_ID
#define KV_BUILD_ID "unknown"
#endif

namespace kv {

namespace {

// The caption without its key marks, as a screen reader says it.
QString Plain(QString caption) {
  // Drops a bracketed key mark such as "(&S)", so "Save(&S)" becomes "Save".
  caption.remove(QRegularExpression(R"(\(&.\))"));
  // An escaped "&&" is parked as \x01 while the single marks are removed, so "Save && &Exit" ends
  // as "Save & Exit".
  caption.replace("&&", "\x01");
  caption.remove('&');
  caption.replace("\x01", "&");
  return caption.trimmed();
}

QLabel* Label(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setAccessibleName(Plain(text));
  return l;
}

// The installed picture, drawn: the monitor's yellow case, its alarm lamp and display.
QPixmap DrawnIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are drawn in a 64-unit square scaled to the size asked for; at 16 the scale is
  // 0.25.
  p.scale(size / 64.0, size / 64.0);
  p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 2));
  p.setBrush(QColor(0xf2, 0xb7, 0x05));
  p.drawRoundedRect(QRectF(14, 4, 36, 56), 7, 7);
  p.setBrush(QColor(0xe5, 0x39, 0x35));
  p.drawEllipse(QPointF(32, 12), 4, 4);
  p.setBrush(QColor(0x1f, 0x3b, 0x2c));
  p.drawRoundedRect(QRectF(19, 20, 26, 16), 2, 2);
  p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 1.5));
  // Three lines, at y 44, 49 and 54.
  for (int y = 44; y <= 54; y += 5) p.drawLine(QPointF(22, y), QPointF(42, y));
  return pixmap;
}

QString FirstExisting(const QStringList& paths) {
  for (const QString& p : paths)
    if (QFileInfo(p).isFile()) return QDir::cleanPath(p);
  // When no candidate exists, the first one is still returned, so a caller can show where it
  // looked; an empty list gives an empty string.
  return paths.isEmpty() ? QString() : QDir::cleanPath(paths.first());
}

QStringList DocCandidates(const QString& name) {
  const QString bin = QCoreApplication::applicationDirPath();
  // The installed location comes first, so it wins over the source tree when both hold the file.
  QStringList paths{bin + "/../share/doc/kv7300/" + name};
#ifdef KV_SOURCE_DIR
  paths << QString(KV_SOURCE_DIR) + (name == "copyright" ? "/packaging/" : "/docs/") + name;
#endif
  return paths;
}

}  // namespace

QString TextPart(int number, int index, std::initializer_list<std::string> args) {
  // value returns an empty string for an index past the last part, so with a text "A|B|C" index 1
  // gives "B" and index 5 gives "".
  return Q(LoadText(number, args)).split('|').value(index);
}

QIcon ProgramIcon() {
  const QIcon themed = QIcon::fromTheme("kv7300");
  // A theme icon is used only if it actually yields a 64-pixel pixmap; otherwise the drawn picture
  // is used at six sizes.
  if (!themed.isNull() && !themed.pixmap(64).isNull()) return themed;
  QIcon drawn;
  for (int size : {16, 24, 32, 48, 64, 128}) drawn.addPixmap(DrawnIcon(size));
  return drawn;
}

void ApplyDesktopIdentity() {
  // The window system finds the desktop entry, and so the installed icon, by this name.
  QGuiApplication::setDesktopFileName("kv7300");
  QApplication::setWindowIcon(ProgramIcon());
}

Language StartLanguage(const QString& option, const std::string& configured, const std::string& locale) {
  // The command-line option wins and is compared lowercased, so "EN" gives English; an empty
  // option falls back to the configured value, which is compared as it is.
  std::string chosen = option.toLower().toStdString();
  if (chosen.empty()) chosen = configured;
  if (chosen == "ja") return Language::Japanese;
  if (chosen == "en") return Language::English;
  // Any other value, such as "system" or an unknown code, goes by the locale.
  return LanguageForLocale(locale);
}

QString UserGuidePath() { return FirstExisting(DocCandidates("user-guide.md")); }
QString CopyrightPath() { return FirstExisting(DocCandidates("copyright")); }

// ---------------------------------------------------------------- About

frmAbout::frmAbout(const ProgramValues& values, QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle(TextPart(5934, 0));
  auto* picture = new QLabel(this);
  picture->setObjectName("picIcon");
  picture->setPixmap(ProgramIcon().pixmap(64));
  auto* title = Label(Q(LoadText(5011)), "lblTitle", this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* version = Label(TextPart(5934, 1, {KV_VERSION, KV_BUILD_ID}), "lblVersion", this);
  // "MIT" is passed as the third argument, with the first two left empty.
  auto* licence = Label(TextPart(5934, 2, {"", "", "MIT"}), "lblLicence", this);
  auto* where = Label(TextPart(5934, 3, {"", "", "", QDir::toNativeSeparators(CopyrightPath()).toStdString()}),
                      "lblLicenceFile", this);
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* ok = new QPushButton(Q(LoadText(7010)), this);
  ok->setObjectName("cmdOK");
  ok->setAccessibleName(ok->text());
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  for (QLabel* l : {title, version, licence, where}) text->addWidget(l);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(buttons);
  // With SetFixedSize the dialog takes its layout's size hint; the minimum width gives the
  // word-wrapped path a width to wrap at.
  all->setSizeConstraint(QLayout::SetFixedSize);
  where->setMinimumWidth(360);
  ApplyProgramFont(*this, values.ProgramFont);
  // Set again after ApplyProgramFont, so the title stays bold whatever font that call gives the
  // dialog's children.
  title->setFont(bold);
}

// ---------------------------------------------------------------- guide

frmGuide::frmGuide(const ProgramValues& values, QWidget* parent) : QDialog(parent) {
  setObjectName("frmGuide");
  // The caption text may carry key marks, which a window title must not show.
  setWindowTitle(Plain(TextPart(5933, 1)));
  txtGuide_ = new QTextBrowser(this);
  txtGuide_->setObjectName("txtGuide");
  txtGuide_->setAccessibleName(windowTitle());
  txtGuide_->setOpenExternalLinks(true);
  const QString path = UserGuidePath();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    txtGuide_->setMarkdown(QString::fromUtf8(file.readAll()));
    loaded_ = true;
  } else {
    // When the file cannot be opened, the guide shows a message naming the path it tried, and
    // loaded_ stays false.
    txtGuide_->setPlainText(TextPart(5934, 4, {QDir::toNativeSeparators(path).toStdString()}));
  }
  auto* close = new QPushButton(Q(LoadText(7010)), this);
  close->setObjectName("cmdOK");
  close->setAccessibleName(close->text());
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* all = new QVBoxLayout(this);
  all->addWidget(txtGuide_, 1);
  all->addLayout(buttons);
  ApplyProgramFont(*this, values.ProgramFont);
  resize(760, 640);
}

// ---------------------------------------------------------------- Preferences

frmPreferences::frmPreferences(ProgramValues& values, QWidget* parent) : QDialog(parent), values_(values) {
  setObjectName("frmPreferences");
  setWindowTitle(TextPart(5935, 0));
  txtTimeout_ = new QSpinBox(this);
  txtTimeout_->setObjectName("txtTimeout");
  txtTimeout_->setRange(1, kCommTimeoutMax);
  // A stored 0 is shown as 3, the same way as the retry count.
  txtTimeout_->setValue(values.CommTimeout == 0 ? 3 : values.CommTimeout);
  txtRetry_ = new QSpinBox(this);
  txtRetry_->setObjectName("txtRetry");
  txtRetry_->setRange(1, kCommRetryMax);  // a 0 is stored as 3
  txtRetry_->setValue(values.CommRetry == 0 ? 3 : values.CommRetry);
  chkSerialLog_ = new QCheckBox(TextPart(5935, 3), this);
  chkSerialLog_->setObjectName("chkSerialLog");
  chkSerialLog_->setAccessibleName(chkSerialLog_->text());
  chkSerialLog_->setChecked(values.SerialLogEnabled);
  txtSuffix_ = new QLineEdit(Q(values.FactoryRecordSuffix), this);
  txtSuffix_->setObjectName("txtSuffix");
  cmbLanguage_ = new QComboBox(this);
  cmbLanguage_->setObjectName("cmbLanguage");
  // The first entry has empty data and stands for following the system language.
  cmbLanguage_->addItem(TextPart(5935, 6), QString());
  cmbLanguage_->addItem(TextPart(5935, 7), QString("en"));
  cmbLanguage_->addItem(TextPart(5935, 8), QString("ja"));
  // findData returns -1 for a value no entry carries, such as "de", and max turns that into the
  // first entry.
  cmbLanguage_->setCurrentIndex(std::max(0, cmbLanguage_->findData(Q(values.Language))));
  lblNote_ = new QLabel(TextPart(5935, 9), this);
  lblNote_->setObjectName("lblNote");
  lblNote_->setWordWrap(true);

  auto* form = new QFormLayout;
  auto row = [&](int part, QWidget* field, const char* name) {
    auto* label = new QLabel(TextPart(5935, part), this);
    label->setObjectName(name);
    label->setBuddy(field);
    field->setAccessibleName(TextPart(5935, part));
    // A spin box's own line takes the focus: it needs the name too.
    if (auto* line = field->findChild<QLineEdit*>()) line->setAccessibleName(TextPart(5935, part));
    form->addRow(label, field);
  };
  row(1, txtTimeout_, "lblTimeout");
  row(2, txtRetry_, "lblRetry");
  // The check box carries its own text, so its row has an empty label.
  form->addRow(QString(), chkSerialLog_);
  row(4, txtSuffix_, "lblSuffix");
  row(5, cmbLanguage_, "cmbLanguageLabel");

  auto* ok = new QPushButton(Q(LoadText(7010)), this);
  ok->setObjectName("cmdOK");
  ok->setAccessibleName(ok->text());
  ok->setDefault(true);
  auto* cancel = new QPushButton(Q(LoadText(7011)), this);
  cancel->setObjectName("cmdCancel");
  cancel->setAccessibleName(cancel->text());
  connect(ok, &QPushButton::clicked, this, &frmPreferences::ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(lblNote_);
  all->addLayout(buttons);
  all->setSizeConstraint(QLayout::SetFixedSize);
  lblNote_->setMinimumWidth(420);
  ApplyProgramFont(*this, values.ProgramFont);
}

void frmPreferences::ok() {
  const std::string suffix = txtSuffix_->text().toStdString();
  std::string refusal = SuffixError(suffix);
  // The check for ';', quote and tab runs only when SuffixError has no objection, so the refusal
  // shown is always that of the first check that fails.
  if (refusal.empty() && suffix.find_first_of(";'\t") != std::string::npos) refusal = LoadText(5937);
  if (!refusal.empty()) {
    // Said where the user is looking; the dialog stays.
    lblNote_->setText(Q(refusal));
    lblNote_->setStyleSheet("color: rgb(255,0,0)");
    txtSuffix_->setFocus();
    txtSuffix_->selectAll();
    return;
  }
  // Works on a copy, so the caller's values stay unchanged if the write below fails.
  ProgramValues changed = values_;
  // The spin boxes' ranges keep these values small enough for the casts.
  changed.CommTimeout = static_cast<int16_t>(txtTimeout_->value());
  changed.CommRetry = static_cast<int16_t>(txtRetry_->value());
  changed.SerialLogEnabled = chkSerialLog_->isChecked();
  changed.FactoryRecordSuffix = suffix;
  changed.Language = cmbLanguage_->currentData().toString().toStdString();
  const std::string error =
      EditUserConfig(changed, {{"Timeout", std::to_string(changed.CommTimeout)},
                               {"Retry", std::to_string(changed.CommRetry)},
                               {"Serial Log File", changed.SerialLogEnabled ? "ON" : "OFF"},
                               {"Factory Record Suffix", suffix},
                               {"Language", changed.Language.empty() ? std::string("system") : changed.Language}});
  if (!error.empty()) {
    // The dialog stays open, so the user can try again or cancel.
    MessageBox::critical(this, Q(LoadText(5936, {error})));
    return;
  }
  // The caller's values change only after the configuration was written.
  values_ = std::move(changed);
  accept();
}

}  // namespace kv
