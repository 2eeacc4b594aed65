#pragma once
// Test helpers that look at a written PNG from outside: its chunk sequence, and its default
// image as the stock libpng decodes it.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pngcheck {

inline std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline std::uint16_t Be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The chunks of a PNG stream, or an empty list with `problem` set when the signature, a
// length or a CRC is wrong, or bytes follow IEND.
inline std::vector<Chunk> ParseChunks(const std::vector<std::uint8_t>& file,
                                      std::string* problem) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<Chunk> chunks;
  problem->clear();
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    *problem = "bad signature";
    return {};
  }
  std::size_t at = 8;
  while (at < file.size()) {
    if (file.size() - at < 12) {
      *problem = "truncated chunk";
      return {};
    }
    const std::uint32_t length = Be32(&file[at]);
    if (length > file.size() - at - 12) {
      *problem = "chunk longer than the file";
      return {};
    }
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    const uLong crc = crc32(0L, &file[at + 4], 4 + length);
    if (crc != Be32(&file[at + 8 + length])) {
      *problem = "bad CRC in " + c.type;
      return {};
    }
    chunks.push_back(std::move(c));
    at += 12 + length;
    if (chunks.back().type == "IEND" && at != file.size()) {
      *problem = "bytes after IEND";
      return {};
    }
  }
  return chunks;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default image as the stock libpng's simplified reader gives it, 8-bit RGBA.
struct Decoded {
  bool ok = false;
  bool warned = false;
  std::string message;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

inline Decoded DecodeWithLibpng(const std::vector<std::uint8_t>& file) {
  Decoded d;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    d.message = image.message;
    return d;
  }
  image.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) == 0) {
    d.message = image.message;
    png_image_free(&image);
    return d;
  }
  d.ok = true;
  d.warned = (image.warning_or_error & PNG_IMAGE_WARNING) != 0;
  if (d.warned) d.message = image.message;
  d.width = image.width;
  d.height = image.height;
  png_image_free(&image);
  return d;
}

// The data of a frame's image chunks inflated: what its rows were before deflate, filter
// bytes included. Empty when the stream is not one complete zlib stream.
inline std::vector<std::uint8_t> InflateAll(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint8_t buffer[16384];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (rc == Z_OK);
  const bool complete = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return complete ? out : std::vector<std::uint8_t>{};
}

// An animation as Pillow's reader (Debian's python3) composes it: the number of frames, the
// play count, and per frame its duration in milliseconds and the whole canvas as RGBA.
struct PillowAnimation {
  bool ok = false;
  int frames = 0;
  int loop = -1;
  std::vector<double> durations;
  std::vector<std::vector<std::uint8_t>> canvases;
};

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return out;
}

// `path` must not hold a single quote.
inline PillowAnimation ReadWithPillow(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c '"
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "n = getattr(im, \"n_frames\", 1)\n"
      "print(n, im.info.get(\"loop\", -1))\n"
      "for i in range(n):\n"
      "    im.seek(i)\n"
      "    print(im.info.get(\"duration\", -1), im.convert(\"RGBA\").tobytes().hex())\n"
      "' '" +
      path + "'";
  PillowAnimation a;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return a;
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  std::size_t at = 0;
  auto line = [&]() {
    const std::size_t end = text.find('\n', at);
    std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return l;
  };
  const std::string head = line();
  if (status != 0 || std::sscanf(head.c_str(), "%d %d", &a.frames, &a.loop) != 2) return a;
  for (int i = 0; i < a.frames; ++i) {
    const std::string l = line();
    const std::size_t space = l.find(' ');
    if (space == std::string::npos) return a;
    a.durations.push_back(std::stod(l.substr(0, space)));
    a.canvases.push_back(FromHex(l.substr(space + 1)));
  }
  a.ok = true;
  return a;
}

}  // namespace pngcheck
