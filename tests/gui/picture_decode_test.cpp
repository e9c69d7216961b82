// Decoding network pictures with Qt's readers, and the marketplace's pictures end to end
// against the stand-in backend's sample data.
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "net/deployment.h"
#include "core/timings.h"
#include "data_server.h"
#include "gui/gui_support.h"
#include "market/market_fetch.h"
#include "market/picture_loader.h"
#include "market_routes.h"
#include "market_sample.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "window/picture_decode.h"

namespace tarvsd::test {
namespace {

// Gives the tests real encoded bytes without a file on disk; the format is a Qt format name such
// as "PNG".
std::string encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// The left half is fully transparent and the right half opaque, so one picture checks both alpha
// and colour. With w = 8 the opaque part covers columns 4 to 7; for an odd width it takes the
// extra column.
QImage two_colours(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(QColor(0, 0, 0, 0));
  QPainter p(&image);
  p.fillRect(w / 2, 0, w - w / 2, h, QColor(200, 40, 10, 255));
  return image;
}

TEST(PictureDecodeTest, PngAndJpegBecomeRgba) {
  const auto png = decode_picture(encode(two_colours(8, 4), "PNG"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 8);
  EXPECT_EQ(png->height, 4);
  // Four bytes per pixel and no padding between rows: 8 x 4 pixels make 128 bytes.
  ASSERT_EQ(png->pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(png->pixels[3], 0);  // transparent left half kept as alpha
  // Row 1, column 6 lies in the opaque half; its bytes start at (8 + 6) * 4 = 56.
  const std::uint8_t* right = &png->pixels[(1 * 8 + 6) * 4];
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{200, 40, 10, 255}));

  QImage photo(64, 48, QImage::Format_RGB32);
  photo.fill(QColor(90, 140, 200));
  const auto jpeg = decode_picture(encode(photo, "JPEG"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 64);
  EXPECT_EQ(jpeg->height, 48);
  // JPEG has no alpha channel, so the decoder must fill in full opacity.
  EXPECT_EQ(jpeg->pixels[3], 255);
  // JPEG is lossy, so the blue value may drift by up to 6 from 200.
  EXPECT_NEAR(jpeg->pixels[2], 200, 6);
}

TEST(PictureDecodeTest, BytesThatAreNoUsablePictureAreRefused) {
  const std::string png = encode(two_colours(20, 20), "PNG");
  // The last two rows try size in different ways: 12000 x 12000 claims 144 million pixels, while
  // 20000 x 1 claims few pixels but a very long side.
  const std::pair<const char*, std::string> refused[] = {
      {"empty", ""},
      {"html", "<!DOCTYPE html><html><body>404</body></html>"},
      {"cut png", png.substr(0, png.size() / 2)},
      {"png signature only", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage"},
      {"header claims 12000 x 12000", devserver::png_claiming_size(12000, 12000)},
      {"header claims 20000 x 1", devserver::png_claiming_size(20000, 1)},
  };
  for (const auto& [what, bytes] : refused) EXPECT_FALSE(decode_picture(bytes)) << what;

  PictureLimits tight;
  // The picture has 20 x 20 = 400 pixels. It is refused at 399 and accepted at 400, so the limit
  // itself is still allowed.
  tight.max_pixels = 399;
  EXPECT_FALSE(decode_picture(png, tight));
  tight.max_pixels = 400;
  EXPECT_TRUE(decode_picture(png, tight));
}

TEST(PictureDecodeTest, LargePicturesAreDecodedSmaller) {
  const auto big = decode_picture(encode(two_colours(3000, 1000), "PNG"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 1024);
  // The long side shrinks from 3000 to 1024 and the other follows in proportion: 1000 * 1024 /
  // 3000 = 341.3, cut to 341.
  EXPECT_EQ(big->height, 341);
  EXPECT_EQ(big->pixels[3], 0);
  // Row 100, column 1000 of the reduced picture. The halves now meet at column 512, so this pixel
  // is opaque.
  EXPECT_EQ(big->pixels[(100 * 1024 + 1000) * 4 + 3], 255);
}

TEST(MarketPicturesTest, SampleCatalogueShowsGoodPicturesAndSurvivesTheBadOnes) {
  TempDir data;
  LoopbackServer srv;
  devserver::add_market_routes(srv.server(), std::chrono::milliseconds(1000));
  devserver::serve_folder(srv.server(), data.path());
  srv.server().set_keep_alive_max_count(1);  // no idle connection holds the server's stop
  srv.start();
  // Written after the start because the sample takes the server's address.
  devserver::write_market_sample(data.path(), srv.url());
  Deployment d = Deployment::build_defaults();
  d.TARVSD_BACKEND_URL = srv.url("/api");
  set_deployment(d);
  const Timings saved = timings();
  // Shorter than the 1000 ms given to the market routes, so a stalled picture ends as a failure
  // well within the 30 seconds allowed below.
  timings().market_picture_timeout = Ms(300);

  const auto catalogue = load_market();
  ASSERT_TRUE(catalogue);
  std::vector<std::string> labels;
  std::map<std::string, std::string> url_of;  // item name -> picture URL
  for (const auto& tab : *catalogue) {
    labels.push_back(tab.label);
    for (const auto& card : tab.cards) url_of[card.name] = card.picture_url;
  }
  // The tabs come by falling card count; Armor and Two-Handed, with 3 each, stand in alphabetical
  // order.
  EXPECT_EQ(labels, (std::vector<std::string>{"One-Handed (12)", "Shields (8)", "Horses (5)", "Other (4)", "Armor (3)",
                                              "Two-Handed (3)"}));
  EXPECT_EQ(url_of["Ftp Picture Shield"], "");
  EXPECT_EQ(url_of["Empty Image Shield"], "");

  // These three are declared outside the block so that they outlive the loader, whose callback
  // uses them.
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, Picture> got;
  {
    PictureLoader loader([](std::string_view bytes) { return decode_picture(bytes); },
                         [&](const PictureResult& r) {
                           std::lock_guard lock(mutex);
                           got[r.url] = r.picture;
                           cv.notify_all();
                         });
    // A set, because cards may share a picture: results are kept by URL, so counting a repeated
    // URL twice would make the wait below run out.
    std::set<std::string> wanted;
    for (const auto& [name, url] : url_of)
      if (!url.empty()) wanted.insert(url);
    for (const auto& url : wanted) loader.request(url);
    // Declared after the loader, so the lock is released before the loader is destroyed and a late
    // callback cannot be stuck on the mutex.
    std::unique_lock lock(mutex);
    // Failures count as well: they arrive as a null picture under their URL.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() == wanted.size(); }));
  }
  for (const char* name : {"Broken Picture Shield", "Huge Picture Shield", "Oversized Picture Shield",
                           "Stalled Picture Shield", "Missing Picture Shield"})
    EXPECT_EQ(got[url_of[name]], nullptr) << name;
  for (const char* name : {"Arming Sword", "Falchion", "Destrier", "Full URL Shield", "Mail Hauberk"}) {
    const Picture p = got[url_of[name]];
    ASSERT_TRUE(p) << name;
    // Together with the next check: neither side exceeds 58 and at least one reaches it, so the
    // picture fills its box with its shape kept.
    EXPECT_LE(std::max(p->width, p->height), 58) << name;
    EXPECT_TRUE(p->width == 58 || p->height == 58) << name;
  }
  // Every thumbnail on one sheet, 60 x 60 boxes on the tile colour, to look at.
  QImage sheet(60 * 8, 60 * ((got.size() + 7) / 8), QImage::Format_RGBA8888);
  sheet.fill(QColor("#241a10"));
  QPainter painter(&sheet);
  int i = 0;
  for (const auto& [url, picture] : got) {
    if (picture) {
      const QImage thumb = to_qimage(*picture);
      ASSERT_EQ(thumb.size(), QSize(picture->width, picture->height));
      // Eight boxes to a row, each thumbnail centred: picture 9 goes to column 1, row 1, and a
      // 58-pixel side leaves a margin of 1.
      painter.drawImage(i % 8 * 60 + (60 - thumb.width()) / 2, i / 8 * 60 + (60 - thumb.height()) / 2, thumb);
    }
    // Counted for failed pictures too, which leaves their boxes blank.
    ++i;
  }
  painter.end();
  save_image(sheet, "market_thumbnails");
  timings() = saved;
  set_deployment(Deployment::build_defaults());
}

}  // namespace
}  // namespace tarvsd::test
