/*
 * Builds the status group box over the session's record: three identity text boxes, station and
 * interval combos, program number and SUM labels, two clock labels and the settings grid. Each
 * handler writes into the record and emits edited, which recolours the edited fields through
 * markEdits. refresh pulls every control back from the record. Key presses in the identity boxes
 * pass through eventFilter, which asks IdentityKey whether a character may be typed and what it
 * becomes. Fields are enabled only when both flags agree: the record holds data and edits are
 * allowed.
 */
#include "windows/status_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>

#include <cstdio>

#include "app/status_rules.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "windows/frm_gas_sel.h"
#include "windows/message_box.h"
#include "windows/settings_grid.h"

namespace kv {

namespace {

// Every channel operation in this panel, on the grid and in the gas choice, uses this one index.
constexpr int kChannel = 0;

QLabel* Caption(int text, const char* name, QWidget* parent) {
  auto* label = new QLabel(Q(LoadText(text)), parent);
  label->setObjectName(name);
  return label;
}

// Its minimum width fits a date and time such as 0000/00/00 00:00:00, so the layout does not shift
// as the clocks tick.
QLabel* Value(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance("0000/00/00 00:00:00 "));
  return label;
}

// A value the list lacks is shown as its placeholder, in the ordinary text
// colour: it is the record's value, not a hint.
void PlaceholderAsText(QComboBox* combo) {
  // Only the Active and Inactive groups change; the Disabled group keeps its own placeholder
  // colour.
  QPalette palette = combo->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::PlaceholderText, palette.color(group, QPalette::Text));
  combo->setPalette(palette);
}

}  // namespace

StatusPanel::StatusPanel(SessionAdapter& adapter, QWidget* parent) : QGroupBox(parent), adapter_(adapter) {
  setObjectName("fraStatus");
  setTitle(Q(LoadText(5208)));

  lblOption_[0] = Caption(5209, "lblOption0", this);
  lblOption_[1] = Caption(5210, "lblOption1", this);
  lblOption_[2] = Caption(5211, "lblOption2", this);
  lblOption_[3] = Caption(5212, "lblOption3", this);
  lblOption_[4] = Caption(5213, "lblOption4", this);
  lblOption_[5] = Value("lblOption5", this);
  lblOption_[6] = Value("lblOption6", this);
  lblOption_[7] = Caption(5223, "lblOption7", this);
  // The value labels have no buddy, so they borrow the caption beside them as their accessible
  // name.
  lblOption_[5]->setAccessibleName(lblOption_[3]->text());
  lblOption_[6]->setAccessibleName(lblOption_[4]->text());

  // Captions 0 to 2 become buddies of the identity boxes. The event filter routes the boxes' keys
  // through eventFilter, and leaving a box stores its text through identityLeft with its index.
  for (int i = 0; i < 3; ++i) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString("txtOption%1").arg(i));
    box->setAccessibleName(lblOption_[i]->text());
    lblOption_[i]->setBuddy(box);
    box->installEventFilter(this);
    connect(box, &QLineEdit::editingFinished, this, [this, i] { identityLeft(i); });
    txtOption_[i] = box;
  }

  cmbStation_ = new QComboBox(this);
  cmbStation_->setObjectName("cmbStation");
  // Caption 1's buddy is the station ID box, so the combo only borrows that caption for screen
  // readers.
  cmbStation_->setAccessibleName(lblOption_[1]->text());
  cmbStation_->setMaxVisibleItems(16);
  PlaceholderAsText(cmbStation_);
  // activated fires only on a user's pick, not when refresh sets the index, so filling the combo
  // never writes back to the record.
  connect(cmbStation_, &QComboBox::activated, this, &StatusPanel::stationPicked);

  cmbInterval_ = new QComboBox(this);
  cmbInterval_->setObjectName("cmbInterval");
  cmbInterval_->setAccessibleName(lblOption_[7]->text());
  lblOption_[7]->setBuddy(cmbInterval_);
  // The items follow kIntervalSeconds in order, so intervalPicked can map an item index straight
  // back into that array.
  for (const int s : kIntervalSeconds) cmbInterval_->addItem(QString::number(s));
  PlaceholderAsText(cmbInterval_);
  connect(cmbInterval_, &QComboBox::activated, this, &StatusPanel::intervalPicked);

  lblInst_[0] = Caption(5056, "lblInst6", this);
  lblInst_[1] = Value("lblInst7", this);
  lblInst_[2] = Caption(5060, "lblInst8", this);
  lblInst_[3] = Value("lblInst9", this);
  // Six digit widths hold the five-digit program number that refresh formats; eight digit widths
  // are reserved for the SUM text.
  lblInst_[1]->setMinimumWidth(lblInst_[1]->fontMetrics().horizontalAdvance("000000"));
  lblInst_[3]->setMinimumWidth(lblInst_[3]->fontMetrics().horizontalAdvance("00000000"));
  lblInst_[1]->setAccessibleName(lblInst_[0]->text());
  lblInst_[3]->setAccessibleName(lblInst_[2]->text());

  clsInstrument& record = adapter_.session().Record();
  gridModel_ = new StatusGridModel(record, this);
  vfgOption_ = new StatusGridView(this);
  vfgOption_->setObjectName("vfgOption");
  vfgOption_->setAccessibleName(Q(LoadText(5497)));
  vfgOption_->setModel(gridModel_);
  connect(gridModel_, &StatusGridModel::edited, this, &StatusPanel::edited);
  // The grid asks, column by column, whether that column's record property has an unwritten edit.
  // The first two columns both map to Gas, and the array must keep kGridColumns names in column
  // order.
  gridModel_->setEditedQuery([this](int column) {
    static constexpr const char* kProperty[kGridColumns] = {"Gas", "Gas", "Warning", "Alarm", "Stel", "Twa", "AutoCalib"};
    const app::Session& session = adapter_.session();
    return session.Edits().Edited(session.Record(), kProperty[column]);
  });
  lblGridNote_ = new QLabel(this);
  lblGridNote_->setObjectName("lblGridNote");
  lblGridNote_->setWordWrap(true);
  {
    // The note is drawn in the invalid-text colour and stays hidden until noteChanged brings a
    // non-empty text.
    QPalette red = lblGridNote_->palette();
    red.setColor(QPalette::WindowText, kInvalidTextColor);
    lblGridNote_->setPalette(red);
  }
  lblGridNote_->hide();
  connect(gridModel_, &StatusGridModel::noteChanged, this, [this](const QString& note) {
    lblGridNote_->setText(note);
    lblGridNote_->setAccessibleName(note);
    lblGridNote_->setVisible(!note.isEmpty());
  });
  // Any edit, whether from these fields or from the grid, recolours the fields.
  connect(this, &StatusPanel::edited, this, &StatusPanel::markEdits);
  // Asked after the click or key that raised it has been handled.
  connect(gridModel_, &StatusGridModel::enableRequested, this, &StatusPanel::enableRequested,
          Qt::QueuedConnection);
  // The grid view asks for the gas column's dialog; chooseGas decides whether to open it.
  connect(vfgOption_, &StatusGridView::gasLabelRequested, this, &StatusPanel::chooseGas);

  // Captions sit in column 0. The due date sits beside the serial box, and the station combo
  // beside the station ID box. The last row joins the interval combo with the program number and
  // SUM labels.
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  for (int i = 0; i < 3; ++i) grid->addWidget(lblOption_[i], i, 0);
  grid->addWidget(txtOption_[0], 0, 1);
  lblDue_ = new QLabel(this);
  lblDue_->setObjectName("lblDue");
  lblDue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(lblDue_, 0, 2);
  grid->addWidget(txtOption_[1], 1, 1);
  grid->addWidget(cmbStation_, 1, 2);
  grid->addWidget(txtOption_[2], 2, 1, 1, 2);
  grid->addWidget(lblOption_[3], 3, 0);
  grid->addWidget(lblOption_[5], 3, 1, 1, 2);
  grid->addWidget(lblOption_[4], 4, 0);
  grid->addWidget(lblOption_[6], 4, 1, 1, 2);
  grid->addWidget(lblOption_[7], 5, 0);
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(cmbInterval_);
  intervalRow->addSpacing(24);
  for (QLabel* l : lblInst_) {
    intervalRow->addWidget(l);
    intervalRow->addSpacing(8);
  }
  intervalRow->addStretch(1);
  grid->addLayout(intervalRow, 5, 1, 1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(vfgOption_);
  layout->addWidget(lblGridNote_);

  setTabOrder(txtOption_[0], txtOption_[1]);
  setTabOrder(txtOption_[1], cmbStation_);
  setTabOrder(cmbStation_, txtOption_[2]);
  setTabOrder(txtOption_[2], cmbInterval_);
  setTabOrder(cmbInterval_, vfgOption_);

  // Fills the controls and both clocks at once, rather than waiting for the first outside refresh
  // and tick.
  refresh();
  tick();
}

StatusPanel::~StatusPanel() {
  // Closing the window moves the focus out of a text box while this object is
  // already being torn down; its editingFinished must not reach it then.
  for (QLineEdit* box : txtOption_) {
    box->removeEventFilter(this);
    disconnect(box, nullptr, this, nullptr);
  }
}

void StatusPanel::setDue(const QString& text, const QColor& colour) {
  lblDue_->setText(text);
  lblDue_->setAccessibleName(text);
  QPalette palette = lblDue_->palette();
  palette.setColor(QPalette::WindowText, colour);
  lblDue_->setPalette(palette);
}

QString StatusPanel::dueText() const { return lblDue_->text(); }

void StatusPanel::refresh() {
  clsInstrument& r = adapter_.session().Record();
  const bool data = HoldsData(r);

  {
    // Signals are blocked while the list is rebuilt from the record's kStations entries, so the
    // rebuild reaches no handler.
    const QSignalBlocker block(cmbStation_);
    cmbStation_->clear();
    for (int i = 0; i < clsInstrument::kStations; ++i) cmbStation_->addItem(Q(r.StationList(i)));
    // A station ID the list does not hold is shown as it is, never replaced.
    cmbStation_->setPlaceholderText(Q(Trim(r.StationID())));
    // Qt shows the placeholder only while the current index is -1, so an ID that is missing from
    // the list is still shown.
    cmbStation_->setCurrentIndex(StationEntry(r));
  }

  // This blocker lasts to the end of refresh, so neither branch below emits from the interval
  // combo.
  const QSignalBlocker block(cmbInterval_);
  if (!data) {
    for (QLineEdit* box : txtOption_) box->clear();
    cmbInterval_->setPlaceholderText({});
    // With no data the placeholder is emptied, so the combo shows only what
    // kIntervalEntryWithoutData selects.
    cmbInterval_->setCurrentIndex(kIntervalEntryWithoutData);
    lblInst_[1]->clear();
    lblInst_[3]->clear();
  } else {
    for (int i = 0; i < 3; ++i) txtOption_[i]->setText(Q(IdentityValue(r, i)));
    // An interval the list does not hold (45 s) is shown as it is.
    cmbInterval_->setPlaceholderText(QString::number(r.Intervals()));
    cmbInterval_->setCurrentIndex(IntervalEntry(r.Intervals()));
    // The program number and SUM appear only when CommFlags is non-zero. A RomNumber of 42, for
    // example, shows as 00042.
    if (r.CommFlags()) {
      char rom[16];
      std::snprintf(rom, sizeof rom, "%05d", static_cast<int>(r.RomNumber()));
      lblInst_[1]->setText(rom);
      lblInst_[3]->setText(Q(r.SUM()));
    } else {
      lblInst_[1]->clear();
      lblInst_[3]->clear();
    }
  }
  // This runs before the grid refresh, so the grid shows the record as this call leaves it.
  KeepFactAutoCalInStep(adapter_.session().Values(), r);
  gridModel_->refresh(data);
  // fieldsOn_ is set here as well as in applyEnabling, so the enabling matches the data just
  // loaded.
  fieldsOn_ = data;
  updateEnabled();
  markEdits();
}

void StatusPanel::markEdits() {
  const app::Session& session = adapter_.session();
  const clsInstrument& r = session.Record();
  const bool data = HoldsData(r);
  auto mark = [&](QWidget* field, const char* property) {
    // Without data nothing counts as edited, so every field drops back to the application colours.
    const bool edited = data && session.Edits().Edited(r, property);
    QPalette palette = field->palette();
    // Base colours the text boxes and Button colours the combos. Both groups are set so the mark
    // stays when the window loses focus.
    const QColor base = edited ? kEditedColor : QApplication::palette().color(QPalette::Base);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::Base, base);
      palette.setColor(group, QPalette::Button, edited ? kEditedColor : QApplication::palette().color(QPalette::Button));
    }
    field->setPalette(palette);
    field->setToolTip(edited ? Q(LoadText(5880)) : QString());
  };
  mark(txtOption_[0], "SerialNo");
  mark(txtOption_[1], "StationID");
  mark(cmbStation_, "StationID");
  mark(txtOption_[2], "UserID");
  mark(cmbInterval_, "Intervals");
  // The grid paints its own edited cells; here it only needs a repaint.
  vfgOption_->viewport()->update();
}

// The connection state is ignored; only whether the record holds data decides.
void StatusPanel::applyEnabling(bool /*connected*/, bool hasData) {
  fieldsOn_ = hasData;
  updateEnabled();
}

void StatusPanel::setEditsAllowed(bool allowed) {
  editsAllowed_ = allowed;
  gridModel_->setEditsAllowed(allowed);
  updateEnabled();
}

void StatusPanel::updateEnabled() {
  // Fields need both flags: a record holding data and no command running.
  const bool on = fieldsOn_ && editsAllowed_;
  for (QLineEdit* box : txtOption_) box->setEnabled(on);
  cmbStation_->setEnabled(on);
  cmbInterval_->setEnabled(on);
  vfgOption_->setEnabled(on);
}

void StatusPanel::tick() {
  app::Session& session = adapter_.session();
  // Both clock texts are recomputed from the current time; the monitor clock also depends on
  // whether the session is connected.
  const ClockTexts clocks =
      StatusClocks(KvDate::now(), session.Connection() == app::ConnectionState::Connected, session.Record());
  lblOption_[5]->setText(Q(clocks.pc));
  lblOption_[6]->setText(Q(clocks.monitor));
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the three identity boxes are handled; everything else goes to the base
  // filter.
  if (event->type() != QEvent::KeyPress) return QGroupBox::eventFilter(watched, event);
  int index = -1;
  for (int i = 0; i < 3; ++i)
    if (watched == txtOption_[i]) index = i;
  if (index < 0) return QGroupBox::eventFilter(watched, event);

  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Shortcuts, navigation, Enter, Tab and Backspace go to the box as they are.
  if (text.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const char16_t c = text.at(0).unicode();
  // Control characters and DEL reach the box unchanged.
  if (c < 0x20 || c == 0x7f) return false;

  QLineEdit* box = txtOption_[index];
  std::optional<char> typed;
  // Only printable ASCII is checked. Any other character leaves typed empty and is refused with a
  // beep.
  if (c < 0x7f) {
    const bool selection = box->hasSelectedText();
    // IdentityKey is given the text and the span the key would replace: the selection, or zero
    // length at the cursor.
    const int start = selection ? box->selectionStart() : box->cursorPosition();
    const int length = selection ? box->selectionLength() : 0;
    typed = IdentityKey(index, box->text().toLatin1().toStdString(), start, length, static_cast<char>(c));
  }
  if (!typed) {
    QApplication::beep();
    return true;
  }
  // Accepted unchanged, so the box handles the original event.
  if (*typed == static_cast<char>(c)) return false;
  // IdentityKey returned a different character. A new key event carrying it goes to the box, and
  // the original is consumed.
  QKeyEvent upper(QEvent::KeyPress, key->key(), key->modifiers(), QString(QChar(*typed)));
  QCoreApplication::sendEvent(box, &upper);
  return true;
}

void StatusPanel::identityLeft(int index) {
  clsInstrument& r = adapter_.session().Record();
  // With no record data nothing is stored, and the box keeps what was typed.
  if (!HoldsData(r)) return;
  QLineEdit* box = txtOption_[static_cast<std::size_t>(index)];
  const std::string text = box->text().toLatin1().toStdString();
  // The text must survive the Latin-1 conversion at full length and pass IsValidString for this
  // index.
  const bool valid = box->text().size() == static_cast<int>(text.size()) && IsValidString(index, text);
  // If the text is valid but StoreIdentity returns false, nothing is emitted and the box keeps its
  // text.
  if (valid && StoreIdentity(r, index, text)) {
    if (index == 1) {
      // The station list follows a station ID typed.
      cmbStation_->setPlaceholderText(Q(Trim(r.StationID())));
      cmbStation_->setCurrentIndex(StationEntry(r));
    }
    emit edited();
    return;
  }
  // Invalid text is replaced by the record's current value.
  if (!valid) box->setText(Q(IdentityValue(r, index)));
}

void StatusPanel::stationPicked(int entry) {
  // -1 means nothing was picked.
  if (entry < 0) return;
  clsInstrument& r = adapter_.session().Record();
  // The picked list entry becomes the station ID. The text box shows it untrimmed and the
  // placeholder shows it trimmed, as refresh does.
  r.setStationID(r.StationList(entry));
  txtOption_[1]->setText(Q(r.StationID()));
  cmbStation_->setPlaceholderText(Q(Trim(r.StationID())));
  emit edited();
}

void StatusPanel::intervalPicked(int entry) {
  // Indexes outside kIntervalSeconds are ignored.
  if (entry < 0 || entry >= static_cast<int>(kIntervalSeconds.size())) return;
  adapter_.session().Record().setIntervals(static_cast<int16_t>(kIntervalSeconds[static_cast<std::size_t>(entry)]));
  // Keeping the placeholder in step means a later index of -1 still shows the stored value.
  cmbInterval_->setPlaceholderText(QString::number(kIntervalSeconds[static_cast<std::size_t>(entry)]));
  emit edited();
}

void StatusPanel::enableRequested(bool on) {
  app::Session& session = adapter_.session();
  clsInstrument& r = session.Record();
  // The call is queued, so by the time it arrives edits may be blocked or the data gone; it is
  // then ignored.
  if (!editsAllowed_ || !HoldsData(r)) return;
  if (!on) {
    // A locked channel cannot be switched off. refresh redraws the grid from the unchanged record.
    if (ChannelLocked(session.Values(), kChannel)) {
      MessageBox::information(this, Q(LoadText(5331)), Q(LoadText(5332)));
      refresh();
      return;
    }
    // If the user declines, refresh likewise puts the grid back to the record.
    if (!MessageBox::question(this, Q(LoadText(5335, {Trim(r.GasName(kChannel))})), Q(LoadText(5336)))) {
      refresh();
      return;
    }
    // Switching off goes through DisableChannel; switching on only sets the enabled flag.
    DisableChannel(r, kChannel);
  } else {
    r.setGasEnabled(kChannel, true);
  }
  refresh();
  emit edited();
}

void StatusPanel::chooseGas() {
  // The dialog opens only when the grid's gas column is editable.
  if (!gridModel_->editable(kColGas)) return;
  app::Session& session = adapter_.session();
  frmGasSel dialog(session.Record(), session.Values(), kChannel, this);
  // The choice is stored only on accept, a non-zero Flags and a non-negative SelNum.
  if (dialog.exec() != QDialog::Accepted || !dialog.Flags() || dialog.SelNum() < 0) return;
  ChooseGas(session.Record(), session.Values(), kChannel, dialog.SelNum());
  refresh();
  emit edited();
}

}  // namespace kv
