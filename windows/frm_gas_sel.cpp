/*
 * Shows the gases one sensor position may take, one radio button each, in an exclusive group laid
 * out in one column, or in two columns when there are more than eight. Each button's group id is
 * the option's selection value, so picked() stores that value as SelNum and enables OK. OK sets
 * Flags before accepting. Cancel and the close box leave Flags false.
 */
#include "windows/frm_gas_sel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/window_helpers.h"

namespace kv {

frmGasSel::frmGasSel(const clsInstrument& record, const ProgramValues& values, int gasNo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      gasNo_(gasNo),
      options_(GasOptions(record, values, gasNo)) {
  setObjectName("frmGasSel");
  setWindowTitle(Q(LoadText(5490)));

  auto* frame = new QGroupBox(Q(LoadText(5491)), this);
  frame->setObjectName("fraGasSel");
  auto* grid = new QGridLayout(frame);
  group_ = new QButtonGroup(this);
  // One column up to eight gases, two beyond.
  const int perColumn = options_.size() > 8 ? static_cast<int>((options_.size() + 1) / 2) : 8;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    auto* option = new QRadioButton(Q(options_[i].label), frame);
    option->setObjectName(QString("optGasList%1").arg(options_[i].selection));
    option->setAccessibleName(option->text());
    group_->addButton(option, options_[i].selection);
    const int n = static_cast<int>(i);
    grid->addWidget(option, n % perColumn, n / perColumn);
  }

  cmdOK_ = new QPushButton(Q(LoadText(7010)), this);
  cmdOK_->setObjectName("cmdGasSel0");
  cmdOK_->setAccessibleName(cmdOK_->text());
  cmdOK_->setDefault(true);
  // No button is checked at start, so OK stays off until idToggled reports one switched on.
  cmdOK_->setEnabled(false);
  auto* cmdCancel = new QPushButton(Q(LoadText(7011)), this);
  cmdCancel->setObjectName("cmdGasSel1");
  cmdCancel->setAccessibleName(cmdCancel->text());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  frame->setMinimumWidth(240);

  ApplyProgramFont(*this, values.ProgramFont);
  // Focus goes to the first gas without checking it.
  if (!group_->buttons().isEmpty()) group_->buttons().front()->setFocus();

  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) picked(id);
  });
  connect(cmdOK_, &QPushButton::clicked, this, [this] {
    flags_ = true;
    accept();
  });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmGasSel::picked(int selection) {
  selNum_ = selection;
  cmdOK_->setEnabled(true);
}

}  // namespace kv
