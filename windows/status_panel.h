#pragma once
// "KV-7300 Status": the identity texts, the station and interval choices,
// program number and SUM, the two clocks and the settings grid of the main
// window, over the session's record. Edits change only the record (its
// change flags mark them); Update writes them.
#include <QColor>
#include <QGroupBox>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kv {

class SessionAdapter;
class StatusGridModel;
class StatusGridView;

class StatusPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit StatusPanel(SessionAdapter& adapter, QWidget* parent = nullptr);
  ~StatusPanel() override;

  // Fills every control from the record (after reads, loads, dialogs and at
  // the first activation).
  void refresh();
  // The panel's share of the main window's enabling: its fields are on when
  // the record holds data.
  void applyEnabling(bool connected, bool hasData);
  // The clocks; call every 100 ms.
  void tick();
  // Off while a command runs.
  void setEditsAllowed(bool allowed);
  // The monitor's calibration due date beside its serial number, in its
  // state's colour; an empty text hides it.
  void setDue(const QString& text, const QColor& colour);
  QString dueText() const;

  StatusGridModel& gridModel() { return *gridModel_; }

 signals:
  // An edit reached the record.
  void edited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void identityLeft(int index);
  void stationPicked(int entry);
  void intervalPicked(int entry);
  void enableRequested(bool on);
  void chooseGas();
  void updateEnabled();
  // Colours and tooltips of the fields edited and not written.
  void markEdits();

  SessionAdapter& adapter_;
  std::array<QLabel*, 8> lblOption_{};
  std::array<QLineEdit*, 3> txtOption_{};
  QComboBox* cmbStation_;
  QComboBox* cmbInterval_;
  std::array<QLabel*, 4> lblInst_{};
  QLabel* lblDue_ = nullptr;  // 6, 7, 8, 9
  StatusGridModel* gridModel_;
  StatusGridView* vfgOption_;
  QLabel* lblGridNote_;
  bool fieldsOn_ = false;
  bool editsAllowed_ = true;
};

}  // namespace kv
