#pragma once
// The program's message boxes: a question with Yes/No, a refusal with the
// critical icon, a success with the information icon, titled with the
// program title unless told otherwise. Tests answer a box before it opens.
#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace kv {

class MessageBox {
 public:
  enum class Kind { Question, Critical, Information };
  enum class Answer { Yes, No, Ok };

  struct Shown {
    Kind kind;
    QString text;
    QString title;
    Answer answer;
    bool defaultNo = false;  // a question whose default button is No
  };

  // True for Yes. `defaultNo`: Enter answers No.
  static bool question(QWidget* parent, const QString& text, const QString& title = {}, bool defaultNo = false);
  static void critical(QWidget* parent, const QString& text, const QString& title = {});
  static void information(QWidget* parent, const QString& text, const QString& title = {});

  // For tests. The next box takes this answer and does not open; answers
  // queue up in order.
  static void setNextAnswer(Answer answer);
  // In test mode a box without a prepared answer does not open either: a
  // question is answered No, any other box Ok.
  static void setTestMode(bool on);
  // For tests: answers every box not answered in advance, in place of the
  // user (it may wait in the event loop, as a user would). Empty to remove.
  static void setHandler(std::function<Answer(const Shown&)> handler);
  // Every box since the last clear, opened or answered in advance.
  static const std::vector<Shown>& shown();
  static void clearShown();
  // Answers not used yet.
  static std::size_t pendingAnswers();
  static void clearAnswers();

 private:
  static Answer show(QWidget* parent, Kind kind, const QString& text, const QString& title, bool defaultNo = false);
};

}  // namespace kv
