// Calls into each library of the prefix, shared by the window and the tests.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct Pixels {
  std::size_t width = 0, height = 0;
  std::vector<unsigned char> rgba;
  std::string error;  // ImageMagick's description when a step failed
};

// Reads an encoded picture (DDS, PNG...) from memory, resizes it with the Lanczos filter
// and returns its RGBA pixels: the MagickWand calls the launcher makes.
Pixels magick_resize(const std::string& blob, std::size_t width, std::size_t height);
// Lanczos-resizes raw RGBA pixels, the launcher's other use of ImageMagick.
Pixels magick_resize_rgba(const Pixels& in, std::size_t width, std::size_t height);
// One line per library: its version and what it was built with.
std::vector<std::string> library_lines();
std::string read_file(const std::string& path);
