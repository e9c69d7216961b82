#include "window/desktop_links.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/shell.h"
#include "platform/utf8_path.h"

namespace tarvsd {

void open_web_page(const std::string& url) {
  if (platform::open_url(url)) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void show_file_in_file_manager(const std::filesystem::path& file) {
  if (platform::show_in_file_manager(file)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(u8str(file.parent_path()))));
}

}  // namespace tarvsd
