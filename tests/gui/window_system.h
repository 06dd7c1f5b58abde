#pragma once
// Requests as the window system makes them, delivered through Qt's platform
// interface like the platform plugin's own: a close from the title bar's
// close box. Unlike QWidget::close() they are subject to Qt's modal
// blocking. Qt installs the interface's header only with its private
// development files, so the one entry point used is declared here.
class QWindow;

class QWindowSystemInterface {
 public:
  class SynchronousDelivery;
  template <typename Delivery>
  static bool handleCloseEvent(QWindow* window);
};

namespace kvtest {

// The close box of `window`'s title bar, pressed.
inline void PressCloseBox(QWindow* window) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window);
}

}  // namespace kvtest
