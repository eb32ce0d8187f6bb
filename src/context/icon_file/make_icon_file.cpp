// Build-time tool, run on the build machine: writes the program's icon group (every size the
// app configuration draws) as one .ico file for the Windows resource compiler.
// Each image is a 32-bit DIB with its AND mask, the form every Windows version reads.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "context/app_icon.h"

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<std::uint8_t> dib(const corvane::platform::IconImage& image) {
  const int n = image.size;
  const int mask_stride = ((n + 31) / 32) * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);                     // BITMAPINFOHEADER
  put32(out, static_cast<std::uint32_t>(n));
  put32(out, static_cast<std::uint32_t>(n * 2));  // colour rows plus mask rows
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, static_cast<std::uint32_t>(n * n * 4 + mask_stride * n));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = n - 1; y >= 0; --y) {  // bottom-up, BGRA
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* p = image.rgba + (static_cast<std::size_t>(y) * n + x) * 4;
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      out.push_back(p[3]);
    }
  }
  for (int y = n - 1; y >= 0; --y) {  // AND mask: set where fully transparent
    std::vector<std::uint8_t> row(static_cast<std::size_t>(mask_stride), 0);
    for (int x = 0; x < n; ++x) {
      if (image.rgba[(static_cast<std::size_t>(y) * n + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon_file OUTPUT.ico\n");
    return 2;
  }
  const auto group = corvane::context::app_icon_group();
  std::vector<std::vector<std::uint8_t>> images;
  for (const auto& image : group) images.push_back(dib(image));
  std::vector<std::uint8_t> file;
  put16(file, 0);
  put16(file, 1);  // icon
  put16(file, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int n = group[i].size;
    file.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));
    file.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));
    file.push_back(0);
    file.push_back(0);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
