/*
 * Every box goes through `show`, which takes its answer from the first source present: a queued
 * answer, the handler, a real modal QMessageBox unless test mode is on, or else the default of No
 * for a question and Ok otherwise. Each box, opened or not, is then recorded in `shown` with the
 * caption actually used. All state lives in one function-local static shared by the static
 * members.
 */
#include "windows/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include "base/texts.h"

namespace kv {

namespace {
struct State {
  std::deque<MessageBox::Answer> answers;
  std::vector<MessageBox::Shown> shown;
  bool testMode = false;
  std::function<MessageBox::Answer(const MessageBox::Shown&)> handler;
};
// Created on first use and kept for the program's life.
State& state() {
  static State s;
  return s;
}
}  // namespace

bool MessageBox::question(QWidget* parent, const QString& text, const QString& title, bool defaultNo) {
  return show(parent, Kind::Question, text, title, defaultNo) == Answer::Yes;
}

void MessageBox::critical(QWidget* parent, const QString& text, const QString& title) {
  show(parent, Kind::Critical, text, title);
}

void MessageBox::information(QWidget* parent, const QString& text, const QString& title) {
  show(parent, Kind::Information, text, title);
}

void MessageBox::setNextAnswer(Answer answer) { state().answers.push_back(answer); }
void MessageBox::setTestMode(bool on) { state().testMode = on; }
void MessageBox::setHandler(std::function<Answer(const Shown&)> handler) { state().handler = std::move(handler); }
const std::vector<MessageBox::Shown>& MessageBox::shown() { return state().shown; }
void MessageBox::clearShown() { state().shown.clear(); }
std::size_t MessageBox::pendingAnswers() { return state().answers.size(); }
void MessageBox::clearAnswers() { state().answers.clear(); }

MessageBox::Answer MessageBox::show(QWidget* parent, Kind kind, const QString& text, const QString& title,
                                    bool defaultNo) {
  State& s = state();
  // An empty title gives the program title.
  const QString caption = title.isEmpty() ? QString::fromStdString(ProgramTitle()) : title;
  // This default is also passed to the handler as the proposed answer.
  Answer answer = kind == Kind::Question ? Answer::No : Answer::Ok;
  // Queued answers come first, oldest first, even when a handler is set.
  if (!s.answers.empty()) {
    answer = s.answers.front();
    s.answers.pop_front();
  } else if (s.handler) {
    answer = s.handler({kind, text, caption, answer, defaultNo});
  } else if (!s.testMode) {
    QPointer<QWidget> owner(parent);
    QMessageBox box(kind == Kind::Question   ? QMessageBox::Question
                    : kind == Kind::Critical ? QMessageBox::Critical
                                             : QMessageBox::Information,
                    caption, text,
                    kind == Kind::Question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner);
    // Qt's own button texts would stay English.
    if (kind == Kind::Question) {
      box.button(QMessageBox::Yes)->setText(QString::fromStdString(LoadText(5523)));
      box.button(QMessageBox::No)->setText(QString::fromStdString(LoadText(5524)));
      box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else {
      box.button(QMessageBox::Ok)->setText(QString::fromStdString(LoadText(7010)));
    }
    box.setAccessibleName(caption);
    box.setAccessibleDescription(text);
    // `exec` blocks in a local event loop until the box closes; for a question, any result other
    // than Yes counts as No, and other boxes keep Ok.
    const int button = box.exec();
    if (kind == Kind::Question) answer = button == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  // Recorded after the answer is known, so `shown` holds what the caller received.
  s.shown.push_back({kind, text, caption, answer, defaultNo});
  return answer;
}

}  // namespace kv
