// Runs in a folder holding the fixtures run.sh makes with the host's ImageMagick:
// picture.png (64x32), picture.dds (the same, DXT5) and expected.rgba (picture.png
// Lanczos-resized to 32x16 by the host).
#include <curl/curl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "probes.h"

namespace {

// Compares only the length both vectors share, and gives 0 when one is empty, so a test has to
// assert equal sizes first.
int max_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Curl's write callback. Curl takes a return value other than the number of bytes it passed as a
// failed write and ends the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

TEST(ImageMagick, PngBlobResizedWithLanczosMatchesTheHostsImageMagick) {
  Pixels out = magick_resize(read_file("picture.png"), 32, 16);
  ASSERT_EQ(out.error, "");
  ASSERT_EQ(out.width, 32u);
  ASSERT_EQ(out.height, 16u);
  std::string expected = read_file("expected.rgba");
  ASSERT_EQ(expected.size(), out.rgba.size());
  // A channel may be off by one, which leaves room for rounding between two ImageMagick builds.
  EXPECT_LE(max_difference(out.rgba, {expected.begin(), expected.end()}), 1);
}

TEST(ImageMagick, Dxt5DdsDecodesCloseToItsSource) {
  Pixels dds = magick_resize(read_file("picture.dds"), 64, 32);  // its own size
  ASSERT_EQ(dds.error, "");
  // The PNG takes the same path at the same size, so what differs is the decoded input and not the
  // resize.
  Pixels png = magick_resize(read_file("picture.png"), 64, 32);
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(dds.rgba.size(), png.rgba.size());
  EXPECT_LE(max_difference(dds.rgba, png.rgba), 24);  // DXT5 is lossy
}

TEST(ImageMagick, RawPixelsResizeAndGarbageIsAnError) {
  // 2x2 pixels of four bytes make the 16 bytes. With every byte at 200, resizing has nothing to
  // blend, so the first byte of the result must still be 200.
  Pixels in{2, 2, std::vector<unsigned char>(16, 200), ""};
  Pixels out = magick_resize_rgba(in, 8, 8);
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.rgba.size(), 8u * 8u * 4u);
  EXPECT_EQ(out.rgba[0], 200);
  EXPECT_NE(magick_resize("not a picture", 4, 4).error, "");
}

TEST(Curl, SchannelAndHttpsAreBuiltIn) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos);
  bool https = false;
  // The protocol list ends with a null pointer.
  for (const char* const* p = info->protocols; *p; ++p) https |= std::string(*p) == "https";
  EXPECT_TRUE(https);
  EXPECT_TRUE(info->features & CURL_VERSION_LARGEFILE);
}

TEST(Curl, RangeRequestToAnHttplibServerOnLoopback) {
  httplib::Server server;
  server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "application/octet-stream");
  });
  // Binding before the thread starts makes the port known for the URL. The system picks a free
  // one, so the test does not depend on a fixed port.
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  CURL* curl = curl_easy_init();
  std::string body, url = fmt::format("http://127.0.0.1:{}/file", port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Both ends of a range are included: bytes 3 to 5 of "0123456789" are "345", and a server that
  // honours the range answers 206 instead of 200.
  curl_easy_setopt(curl, CURLOPT_RANGE, "3-5");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Curl reads this variadic argument as a long, hence the suffix. The limit of 20 seconds keeps a
  // stuck transfer from hanging the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // The status belongs to the handle, so it is read before the cleanup frees it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // The listening call returns once the server is stopped, so the stop has to come before the
  // join. The checks follow the join, when the thread no longer uses the server.
  server.stop();
  thread.join();

  EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
  EXPECT_EQ(status, 206);
  EXPECT_EQ(body, "345");
}

TEST(Libzip, WritesAndReadsBackAnArchiveInMemory) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(buffer, nullptr);
  // The references to the buffer run like this: created with 1, 2 here, back to 1 when the first
  // archive closes, 2 again before the second opens, 1 after it closes, and 0 at the final free.
  // Without this one the written archive would be gone after zip_close.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  const std::string text(1000, 'x');
  // The last argument, 0, leaves the memory with the caller. Libzip reads it when the archive is
  // closed, so text must live until then.
  zip_source_t* entry = zip_source_buffer(archive, text.data(), text.size(), 0);
  ASSERT_GE(zip_file_add(archive, "dir/entry.txt", entry, ZIP_FL_ENC_UTF_8), 0);
  // The entry is compressed and written to the buffer here, not when it is added.
  ASSERT_EQ(zip_close(archive), 0);

  zip_source_keep(buffer);  // each archive that opens it frees it once more on close
  archive = zip_open_from_source(buffer, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(archive, "dir/entry.txt", 0, &stat), 0);
  EXPECT_EQ(stat.size, text.size());
  EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);  // zlib is in
  std::string back(text.size(), '\0');
  zip_file_t* file = zip_fopen(archive, "dir/entry.txt", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zip_fread(file, back.data(), back.size()), zip_int64_t(text.size()));
  zip_fclose(file);
  zip_close(archive);
  zip_source_free(buffer);
  EXPECT_EQ(back, text);
}

TEST(TextLibraries, Re2FmtAndJsonBehaveAsOnLinux) {
  EXPECT_TRUE(RE2::FullMatch("Ærø_9", "[\\pL\\pN_]+"));
  EXPECT_FALSE(RE2::FullMatch("a b", "\\pL+"));
  // 1.25 is exact in binary, so one decimal is a true tie and goes to the even digit, 1.2. The
  // width of 5 pads 3.0 with two spaces.
  EXPECT_EQ(fmt::sprintf("%.1f|%5.1f|%d|%s", 1.25, 3.0, 7, "x"), "1.2|  3.0|7|x");
  EXPECT_EQ(fmt::format("{:>4}", 42), "  42");
  auto json = nlohmann::ordered_json::parse(R"({"z": 1, "a": {"é": []}})");
  // The ordered type keeps "z" before "a" as parsed, where the default json type would sort the
  // keys. Keys are escaped like values, and an empty array stays on one line.
  EXPECT_EQ(json.dump(2, ' ', true), "{\n  \"z\": 1,\n  \"a\": {\n    \"\\u00e9\": []\n  }\n}");
}
