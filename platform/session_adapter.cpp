/*
 * Forwards each SessionObserver callback as the matching Qt signal and turns UTF-8 std::strings
 * into QStrings. The constructor registers with the session and the destructor unregisters, so the
 * session must outlive the adapter.
 */
#include "platform/session_adapter.h"

#include "platform/qt_text.h"

namespace kv {

SessionAdapter::SessionAdapter(app::Session& session, QObject* parent)
    : QObject(parent), session_(session), host_(session.Engine()) {
  // Registration comes after host_ has been built from the session's engine, so callbacks only
  // reach a fully constructed adapter.
  session_.AddObserver(this);
}

SessionAdapter::~SessionAdapter() { session_.RemoveObserver(this); }

void SessionAdapter::ConnectionChanged(app::ConnectionState state) { emit connectionChanged(state); }

void SessionAdapter::BusyChanged(const app::BusyState& busy) {
  emit busyChanged(busy.busy, Q(busy.command), busy.done, busy.total);
}

void SessionAdapter::LogLine(const std::string& text, app::Rgb color) {
  // Packs the colour as 0xRRGGBB: r=255, g=128, b=0 gives 0xFF8000.
  emit logLine(Q(text), (quint32{color.r} << 16) | (quint32{color.g} << 8) | quint32{color.b});
}

void SessionAdapter::Notice(app::NoticeKind kind, const std::string& text, const std::string& title) {
  emit notice(kind, Q(text), Q(title));
}

void SessionAdapter::ProgressText(const std::string& text) { emit progressText(Q(text)); }
void SessionAdapter::Reading(float value) { emit reading(value); }
void SessionAdapter::SerialLogLine(const std::string& line) { emit serialLogLine(Q(line)); }

void SessionAdapter::Finished(const std::string& command, const app::Result& result) {
  emit commandFinished(Q(command), result.outcome, Q(result.text));
}

}  // namespace kv
