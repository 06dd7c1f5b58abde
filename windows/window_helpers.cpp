/*
 * Two window helpers: one applies the program font over the window's current font, the other
 * centres a window on its screen.
 */
#include "windows/window_helpers.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kv {

void ApplyProgramFont(QWidget& window, const FontData& font) {
  QFont f = window.font();
  if (!font.Name.empty()) f.setFamily(QString::fromStdString(font.Name));
  // A size of zero or less keeps the current point size; bold, italic and underline are always
  // set.
  if (font.Size > 0) f.setPointSizeF(font.Size);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  window.setFont(f);
}

void CentreOnScreen(QWidget& window) {
  // Before the window is shown, falls back to the primary screen; with no screen at all, the
  // window stays put.
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window.move(area.center() - window.rect().center());
}

}  // namespace kv
