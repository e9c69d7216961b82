/*
 * Generates a marketplace for the data folder: pictures drawn with ImageMagick, damaged or
 * misleading ones built byte by byte, and the JSON list that refers to them. The list is filled in
 * order through two local helpers, one writing a picture and returning its path, the other
 * appending an item under the next id. The PNG builder needs no image library: it assembles
 * chunks, stored deflate blocks and both checksums itself, so the header can claim a size the data
 * does not have.
 */
#include "market_sample.h"

#if __has_include(<MagickWand/MagickWand.h>)
#include <MagickWand/MagickWand.h>  // ImageMagick 7
#else
#include <wand/MagickWand.h>
#endif

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "market_routes.h"

namespace tarvsd::devserver {
namespace fs = std::filesystem;
namespace {

// The CRC-32 that PNG chunks carry, one table lookup per byte. The table is built at the first
// call and kept.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  // The byte is taken as unsigned char; a signed one of 0x80 or more would extend its sign into
  // the upper bits.
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers with the highest byte first: 12000 (0x2EE0) becomes 00 00 2E E0.
void put_be32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data. An empty chunk such as
// IEND therefore has length 0 but still a CRC over its four letters.
void chunk(std::string& png, const std::string& type, const std::string& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  put_be32(png, crc32(body));
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

std::string png_claiming_size(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  chunk(png, "IHDR", ihdr);
  // Four rows of zeros (filter byte + pixels) as stored deflate blocks of up to 65535 bytes.
  const std::string raw(4 * (1 + static_cast<std::size_t>(std::min<std::uint32_t>(width, 4096)) * 4), '\0');
  // The zlib header; the deflate blocks follow it, and the Adler-32 checksum closes the stream.
  std::string z("\x78\x01", 2);
  // A stored block's length field has 16 bits, hence the split. A width of 12000 is capped at
  // 4096, giving 4 * (1 + 16384) = 65540 raw bytes: one block of 65535 and a last one of 5.
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    // Bit 0 marks the final block and the zero type bits mean stored. The length follows, low byte
    // first, and then its complement: 5 is written as 05 00 FA FF.
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  }
  // Adler-32 runs over the uncompressed bytes, not over the blocks. With zeros only, a stays 1 and
  // b counts the bytes: 65540 modulo 65521 leaves 19, so the checksum is 0x00130001.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, (b << 16) | a);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

std::string sample_picture(int width, int height, const std::string& colour, const std::string& format) {
  static std::once_flag genesis;
  // The library has to be initialised once before any wand is made, even if several threads draw
  // at the same time.
  std::call_once(genesis, [] { MagickWandGenesis(); });
  MagickWand* image = NewMagickWand();
  PixelWand* none = NewPixelWand();
  PixelWand* fill = NewPixelWand();
  PixelWand* stroke = NewPixelWand();
  DrawingWand* draw = NewDrawingWand();
  PixelSetColor(none, "none");
  PixelSetColor(fill, colour.c_str());
  PixelSetColor(stroke, "#efe2c1");
  bool ok;
  if (format == "JPEG") {
    // The gradient is a generated image without dimensions of its own, so the size must be set
    // before the read.
    ok = MagickSetSize(image, static_cast<size_t>(width), static_cast<size_t>(height)) &&
         MagickReadImage(image, ("gradient:" + colour + "-#1b1208").c_str());
  } else {
    ok = MagickNewImage(image, static_cast<size_t>(width), static_cast<size_t>(height), none);
  }
  DrawSetFillColor(draw, fill);
  DrawSetStrokeColor(draw, stroke);
  DrawSetStrokeWidth(draw, std::max(1.0, width / 40.0));
  // The last two arguments are a point on the rim, not a radius. For 96 x 96 the centre is (48,
  // 48) and the point (48, 16), so the radius is 32, a third of the height.
  DrawCircle(draw, width / 2.0, height / 2.0, width / 2.0, height / 6.0);
  ok = ok && MagickDrawImage(image, draw);
  // An ImageMagick built without a JPEG coder (the Windows libraries) writes the gradient as
  // PNG: the decoders tell formats by their bytes, not by the name.
  if (ok && !MagickSetImageFormat(image, format.c_str())) ok = MagickSetImageFormat(image, "PNG");
  std::string bytes;
  size_t length = 0;
  unsigned char* blob = ok ? MagickGetImageBlob(image, &length) : nullptr;
  // A format can be accepted by name and still fail to encode; PNG is then tried once more.
  if (!blob && ok && format != "PNG" && MagickSetImageFormat(image, "PNG")) blob = MagickGetImageBlob(image, &length);
  if (blob) {
    // The blob belongs to ImageMagick, so it is copied before being released with the library's
    // own function.
    bytes.assign(reinterpret_cast<const char*>(blob), length);
    MagickRelinquishMemory(blob);
  }
  DestroyDrawingWand(draw);
  DestroyPixelWand(stroke);
  DestroyPixelWand(fill);
  DestroyPixelWand(none);
  DestroyMagickWand(image);
  // Thrown only after all wands are destroyed, so a failed drawing leaks none of them.
  if (bytes.empty()) throw std::runtime_error("cannot draw a sample picture");
  return bytes;
}

nlohmann::json write_market_sample(const fs::path& root, const std::string& base_url) {
  const fs::path pictures = root / "media" / "items";
  const std::array<const char*, 6> colours = {"#a08038", "#7fd18a", "#8aa4c8", "#a84848", "#e8c76a", "#c8b790"};
  // The name's ending selects size and format, and i wraps around the six colours: blade_7.jpg
  // with i = 7 is a 160 x 120 JPEG in colour 1.
  auto picture = [&](const std::string& name, int i) {
    const bool jpeg = name.ends_with(".jpg");
    write_bytes(pictures / name,
                sample_picture(jpeg ? 160 : 96, jpeg ? 120 : 96, colours[i % colours.size()], jpeg ? "JPEG" : "PNG"));
    return "/media/items/" + name;
  };
  nlohmann::json items = nlohmann::json::array();
  int id = 1;
  auto item = [&](const std::string& category, const std::string& name, nlohmann::json price, nlohmann::json image) {
    nlohmann::json it = {{"id", id++}, {"display_name", name}};
    // A discarded value leaves the key out altogether, whereas a null one is written as null. The
    // list needs both cases.
    if (!price.is_discarded()) it["price"] = price;
    if (!image.is_discarded()) it["image"] = image;
    it["category"] = {{"name", category}};
    items.push_back(it);
  };
  const nlohmann::json none(nlohmann::json::value_t::discarded);

  const char* blades[] = {"Arming Sword", "Falchion", "Messer",     "Backsword", "Sabre", "Short Sword",
                          "Spiked Mace",  "Hand Axe", "War Hammer", "Cleaver",   "Estoc", "Broad Sword"};
  // Prices run from 800 to 4650, and even indexes get PNG, odd ones JPEG, so both formats appear
  // in one category.
  for (int i = 0; i < 12; ++i)
    item("one-handed", blades[i], 800 + 350 * i, picture("blade_" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"), i));
  const char* horses[] = {"Sumpter Horse", "Saddle Horse", "Courser", "Hunter", "Destrier"};
  for (int i = 0; i < 5; ++i)
    item("horses", horses[i], 1500 * (i + 1), picture("horse_" + std::to_string(i) + ".jpg", i));
  item("armor", "Mail Hauberk", 4200, picture("armor_0.png", 2));
  item("armor", "Coat of Plates", 1000000, picture("armor_1.jpg", 3));        // shows 1,000,000 g
  item("armor", "Padded Cloth", none, picture("armor_2.png", 4));             // no price: 0 g
  item("two-handed", "Great Sword", "1500.00", picture("twohand_0.png", 5));  // price as text
  item("two-handed", "Bardiche", nullptr, picture("twohand_1.jpg", 0));       // null price: ? g
  item("two-handed", "Long Axe", 2750, none);                                 // no picture

  // Pictures that fail in every way a tile must survive.
  write_bytes(pictures / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "this is not the rest of a picture");
  write_bytes(pictures / "huge.png", png_claiming_size(12000, 12000));
  std::string oversized = sample_picture(64, 64, "#a84848", "JPEG");
  oversized.resize(12u << 20, '\0');  // trailing bytes after the picture: 12 MiB to download
  write_bytes(pictures / "oversized.jpg", oversized);
  item("shields", "Broken Picture Shield", 300, "/media/items/broken.png");
  item("shields", "Huge Picture Shield", 310, "/media/items/huge.png");
  item("shields", "Oversized Picture Shield", 320, "/media/items/oversized.jpg");
  item("shields", "Stalled Picture Shield", 330, MARKET_STALL_PATH);
  // No file of this name is written here, so the folder has nothing to serve for it.
  item("shields", "Missing Picture Shield", 340, "/media/items/missing.png");
  item("shields", "Ftp Picture Shield", 350, "ftp://127.0.0.1/media/items/armor_0.png");
  item("shields", "Full URL Shield", 360, base_url + picture("full_url.jpg", 1));
  item("shields", "Empty Image Shield", 370, "");

  // Items that name no category, or name it with null or "": all under Other.
  picture("other_0.png", 3);
  items.push_back(
      {{"id", id++}, {"display_name", "Uncategorised Trinket"}, {"price", 5}, {"image", "/media/items/other_0.png"}});
  items.push_back(
      {{"id", id++}, {"display_name", "Null Category Bauble"}, {"price", 7}, {"category", {{"name", nullptr}}}});
  items.push_back({{"id", id++}, {"price", 9}, {"category", {{"name", ""}}}});  // no name: "?"
  // Takes no id, so the counter does not move.
  items.push_back({{"display_name", "Item Without Id"}, {"price", 11}, {"image", "/media/items/other_0.png"}});

  // Named index.json so that a request for the folder path /api/items/public/ gets the list.
  write_bytes(root / "api" / "items" / "public" / "index.json", items.dump(2) + "\n");
  return items;
}

}  // namespace tarvsd::devserver
