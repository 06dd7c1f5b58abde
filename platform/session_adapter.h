/*
 * Declares SessionAdapter, which is both a QObject and an app::SessionObserver. The session calls
 * its private overrides, and each override emits the same data as a signal with QString texts for
 * the windows. The adapter holds the session by reference. It owns a QtLinkHost built on the
 * session's engine, so that host lives exactly as long as the adapter.
 */
#pragma once
// The session's events as Qt signals, for the windows; it also runs the
// session's link host (the 100 ms tick and the event-loop pump).
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "app/session.h"
#include "platform/qt_link_host.h"

namespace kv {

class SessionAdapter : public QObject, public app::SessionObserver {
  Q_OBJECT

 public:
  explicit SessionAdapter(app::Session& session, QObject* parent = nullptr);
  ~SessionAdapter() override;
  app::Session& session() { return session_; }

 signals:
  void connectionChanged(kv::app::ConnectionState state);
  void busyChanged(bool busy, const QString& command, int done, int total);
  // `rgb` is 0xRRGGBB.
  void logLine(const QString& text, quint32 rgb);
  void notice(kv::app::NoticeKind kind, const QString& text, const QString& title);
  void progressText(const QString& text);
  void reading(float value);
  void serialLogLine(const QString& line);
  void commandFinished(const QString& command, kv::app::Outcome outcome, const QString& text);

 private:
  // The overrides are private: the session reaches them through the SessionObserver interface, and
  // windows connect to the signals instead.
  void ConnectionChanged(app::ConnectionState state) override;
  void BusyChanged(const app::BusyState& busy) override;
  void LogLine(const std::string& text, app::Rgb color) override;
  void Notice(app::NoticeKind kind, const std::string& text, const std::string& title) override;
  void ProgressText(const std::string& text) override;
  void Reading(float value) override;
  void SerialLogLine(const std::string& line) override;
  void Finished(const std::string& command, const app::Result& result) override;

  // Not owned. The destructor calls RemoveObserver on it, so the session must still exist when the
  // adapter is destroyed.
  app::Session& session_;
  // Built in the constructor from session.Engine(); nothing else here touches it.
  QtLinkHost host_;
};

}  // namespace kv
