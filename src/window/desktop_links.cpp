#include "window/desktop_links.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/log.h"
#include "core/repr.h"
#include "net/url.h"
#include "platform/shell.h"
#include "platform/utf8_path.h"

namespace tarvsd {

void open_web_page(const std::string& url) {
  // Refused here, refused everywhere: a refused address never reaches another opener (Qt's
  // ends in the same shell "open" on Windows).
  if (!platform::is_web_address(url)) {
    log_line("link not opened (not a web address): " + repr(redact_url(url)));
    return;
  }
  if (platform::open_url(url)) return;
  const QUrl page(QString::fromStdString(url), QUrl::StrictMode);
  if (!page.isValid() || (page.scheme() != "http" && page.scheme() != "https") || page.host().isEmpty()) return;
  QDesktopServices::openUrl(page);
}

void show_file_in_file_manager(const std::filesystem::path& file) {
  if (platform::show_in_file_manager(file)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(u8str(file.parent_path()))));
}

}  // namespace tarvsd
