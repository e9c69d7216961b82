#pragma once
// Sample marketplace data for the stand-in backend: an item list with categories, prices
// and pictures, including the awkward cases (no category, no price, no picture, a broken
// picture, a huge one, one too large to download, one that never arrives, a missing one,
// an unsupported scheme).
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvsd::devserver {

// Writes root/api/items/public/index.json and the pictures under root/media/items/.
// `base_url` is the backend host the launcher sees ("http://127.0.0.1:8765"); the list
// names most pictures by path on it and one by full URL. Returns the list.
nlohmann::json write_market_sample(const std::filesystem::path& root, const std::string& base_url);

// A well-formed PNG whose header claims width x height RGBA pixels but which holds only its
// first rows: what a decoder must refuse from the header alone.
std::string png_claiming_size(std::uint32_t width, std::uint32_t height);

// A small picture drawn with ImageMagick: a disc in `colour`, on a transparent background
// for "PNG", on a gradient for "JPEG" (PNG bytes where ImageMagick has no JPEG coder).
std::string sample_picture(int width, int height, const std::string& colour, const std::string& format);

}  // namespace tarvsd::devserver
