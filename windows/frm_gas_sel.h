#pragma once
// "Gas Select": the gases a sensor position may take, one option each; the
// caller reads Flags and SelNum after it closes. OK stays off until a gas is
// picked.
#include <QDialog>

#include <vector>

#include "app/status_rules.h"

class QButtonGroup;
class QPushButton;

namespace kv {

class frmGasSel : public QDialog {
  Q_OBJECT

 public:
  frmGasSel(const clsInstrument& record, const ProgramValues& values, int gasNo, QWidget* parent = nullptr);

  int GasNo() const { return gasNo_; }
  // The selection index of the gas picked (what SelectGas takes), -1 before.
  int SelNum() const { return selNum_; }
  // True when closed with OK.
  bool Flags() const { return flags_; }

 private:
  void picked(int selection);

  int gasNo_;
  int selNum_ = -1;
  bool flags_ = false;
  std::vector<GasOption> options_;
  QButtonGroup* group_;
  QPushButton* cmdOK_;
};

}  // namespace kv
