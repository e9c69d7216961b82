// What the launcher hands to the desktop: only web addresses reach a browser, whichever
// opener would take them.
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_environment.h"
#include "support/temp_dir.h"
#include "window/desktop_links.h"

namespace tarvsd::test {

// Takes every address Qt would hand to the system, for the schemes that could open a file
// or start a program as well as the web's.
class AnyOpener : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* SCHEMES[] = {"http", "https", "file", "smb", "ftp", "javascript", "ms-settings"};
  AnyOpener() {
    for (const char* scheme : SCHEMES) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~AnyOpener() override {
    for (const char* scheme : SCHEMES) QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {

TEST(DesktopLinksTest, OnlyWebAddressesReachAnOpener) {
  TempDir dir;
  ScopedAppEnvironment env{dir.path()};
  AnyOpener opener;
  for (const char* refused :
       {"file:///etc/passwd", "FILE:///C:/Windows/System32/cmd.exe", "\\\\server\\share\\x.exe", "//server/share/x.exe",
        "smb://server/share", "ftp://example.org/x", "javascript:alert(1)", "ms-settings:", "C:\\Windows\\notepad.exe",
        "https:", "https://", "http:\\\\server\\share", "https://exa mple.org/", ""})
    open_web_page(refused);
  EXPECT_EQ(opener.opened, std::vector<std::string>{}) << "a refused address reached an opener";
  EXPECT_NE(read_file(app_environment().log_path()).find("link not opened (not a web address): 'file:///etc/passwd'"),
            std::string::npos);

  open_web_page("https://tarvesh.example/download?v=35");
  open_web_page("HTTP://127.0.0.1:8765/download.txt");
  EXPECT_EQ(opener.opened,
            (std::vector<std::string>{"https://tarvesh.example/download?v=35", "http://127.0.0.1:8765/download.txt"}));
}

}  // namespace
}  // namespace tarvsd::test

#include "desktop_links_test.moc"
