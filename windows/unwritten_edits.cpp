/*
 * Shows the number of unwritten edits and a Revert button in the status bar. Both revert paths
 * read the session's edit tracker for the current record, put the values back and emit reverted.
 * Nothing here watches the tracker, so show must be called again whenever edits change.
 */
#include "windows/unwritten_edits.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "app/session.h"
#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/message_box.h"

namespace kv {

UnwrittenEdits::UnwrittenEdits(app::Session& session, QStatusBar& bar, QWidget& window)
    : QObject(&window), session_(session), window_(window) {
  lblEdits_ = new QLabel(&bar);
  lblEdits_->setObjectName("lblEdits");
  cmdRevert_ = new QPushButton(&bar);
  cmdRevert_->setObjectName("cmdRevert");
  cmdRevert_->setAutoDefault(false);
  const QString caption = Q(LoadText(5883));
  QString keyed = caption;
  // Outside the JP text set, the first v in the caption becomes the mnemonic. Otherwise, or when
  // the caption has no v, "(&V)" is appended, so Alt+V works either way.
  const qsizetype key = caption.indexOf('v', 0, Qt::CaseInsensitive);
  if (LoadText(101) != "JP" && key >= 0)
    keyed.insert(key, '&');
  else
    keyed += " (&V)";
  cmdRevert_->setText(keyed);
  cmdRevert_->setAccessibleName(caption);
  bar.addPermanentWidget(lblEdits_);
  bar.addPermanentWidget(cmdRevert_);
  connect(cmdRevert_, &QPushButton::clicked, this, &UnwrittenEdits::revert);
  show(false);
}

int UnwrittenEdits::count() const { return static_cast<int>(session_.Edits().Edits(session_.Record()).size()); }

void UnwrittenEdits::show(bool running) {
  const int n = count();
  const QString text = n > 0 ? Q(LoadText(5881, {std::to_string(n)})) : QString();
  lblEdits_->setText(text);
  lblEdits_->setAccessibleName(text);
  lblEdits_->setVisible(n > 0);
  cmdRevert_->setVisible(n > 0);
  cmdRevert_->setEnabled(n > 0 && !running);
}

bool UnwrittenEdits::confirmDiscard() {
  const std::vector<app::SettingEdit> edits = session_.Edits().Edits(session_.Record());
  if (edits.empty()) return true;
  // Answering No keeps the edits and tells the caller to stop.
  if (!MessageBox::question(&window_, Q(app::DiscardQuestion(edits)), {}, true)) return false;
  session_.Edits().Revert(session_.Record());
  emit reverted();
  return true;
}

void UnwrittenEdits::revert() {
  // Ignored while a command is busy, matching the button that show disables.
  if (session_.Busy().busy) return;
  session_.Edits().Revert(session_.Record());
  emit reverted();
}

}  // namespace kv
