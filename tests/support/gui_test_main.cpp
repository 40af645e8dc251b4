// Test entry for every test that touches the window toolkit: one application object for the whole run, on Qt's
// offscreen platform (set by CTest), then GoogleTest.
// A modal box that a test leaves up would block the run until its time-out; instead a watchdog closes any box
// that has stayed up for about a second and fails the running test with the box's text. Tests read what the
// boxes would show through the recording message seam of gui_test_support.h (fixture GuiTest).
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  QTimer watchdog;
  QPointer<QMessageBox> seen;  // the box that was up at the previous tick
  QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&seen] {
    QMessageBox* up = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) up = box;
    }
    if (up != nullptr && up == seen) {
      ADD_FAILURE() << "a modal box was left up: \"" << up->windowTitle().toStdString() << "\": "
                    << up->text().toStdString();
      up->done(QMessageBox::Ok);
      up = nullptr;
    }
    seen = up;
  });
  watchdog.start(500);
  return RUN_ALL_TESTS();
}
