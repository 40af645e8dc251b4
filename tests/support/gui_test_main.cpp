// Test entry for every test that touches the window toolkit: one application object for the whole run, on Qt's
// offscreen platform (set by CTest), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
