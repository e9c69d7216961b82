// A Qt Widgets window listing every library's answer, with a DDS picture decoded and
// Lanczos-resized by ImageMagick. Arguments: <picture.dds> [milliseconds before closing].
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "probes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Windows libraries check");
  // The layout belongs to the window, and widgets added to it become the window's children, so
  // nothing here is deleted by hand.
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QString("Qt: %1 (%2)").arg(qVersion(), QApplication::platformName())));
  for (const std::string& line : library_lines()) {
    std::printf("%s\n", line.c_str());
    layout->addWidget(new QLabel(QString::fromStdString(line)));
  }
  if (argc > 1) {
    Pixels picture = magick_resize(read_file(argv[1]), 256, 128);
    if (picture.error.empty()) {
      QImage image(picture.rgba.data(), int(picture.width), int(picture.height),
                   QImage::Format_RGBA8888);
      auto* label = new QLabel;
      // The QImage only borrows the bytes in picture.rgba, which end with this block. The copy
      // owns its pixels.
      label->setPixmap(QPixmap::fromImage(image.copy()));
      layout->addWidget(label);
      std::printf("picture: %zux%zu\n", picture.width, picture.height);
    } else {
      std::printf("picture: %s\n", picture.error.c_str());
    }
  }
  // Output sent to a file or pipe is buffered, so it is flushed before the event loop, which may
  // run until someone closes the window.
  std::fflush(stdout);
  window.show();
  // Text that is not a number counts as 0, which closes the window as soon as the event loop runs.
  if (argc > 2) QTimer::singleShot(std::atoi(argv[2]), &app, &QApplication::quit);
  return app.exec();
}
