// The reference for the start-up benchmark: a bare Qt window of the launcher's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare");
  window.setFixedSize(1200, 600);
  window.show();
  return app.exec();
}
