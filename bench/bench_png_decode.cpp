// Decoding speed of the codec against the stock libpng, both in this process, on the real
// 60-frame sequences of each kind (TOLLIVEX_CORPUS, default /tmp/corpus/<kind>/f001.png ..).
// Every file is read into memory first; then, round after round, each frame is decoded by
// the codec (TPNGObject from a memory stream) and by libpng (to 8-bit RGBA, the form a frame
// takes in the editor) one right after the other, the order swapped every round so neither
// side always runs on a warmer cache. Each pair gives one ratio, codec time over libpng
// time; the report gives per kind the median of those ratios with their quartiles, and the
// median time of a frame on each side.
//
//   bench_png_decode [--rounds N] [--kind NAME]...

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Stream.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr const char* kKinds[] = {"testsrc2-640", "rgba-256",  "deep16-640", "palette-640",
                                  "grey-640",     "adam7-640", "life-320",   "mandel-480"};

struct MemoryReader {
  const Bytes* file;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (count > r->file->size() - r->at) png_error(png, "read past the end");
  std::memcpy(out, r->file->data() + r->at, count);
  r->at += count;
}

// libpng's decode of one file to 8-bit RGBA into a fresh picture, as an application would
// make one per frame. Kept apart from the timing so nothing of it is optimised away.
bool LibpngDecodeRgba(const Bytes& file, std::uint32_t& checksum) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file, 0};
  std::unique_ptr<png_byte[]> pixels;
  std::unique_ptr<png_bytep[]> rows;
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    bench::AskForRgba8(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.reset(new png_byte[rowBytes * height]);
    rows.reset(new png_bytep[height]);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.get() + y * rowBytes;
    png_read_image(png, rows.get());
    png_read_end(png, nullptr);
    checksum += pixels[rowBytes * height / 2];
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool CodecDecode(TMemoryStream& stream, std::uint32_t& checksum) {
  stream.Seek(0, TSeekOrigin::soBeginning);
  TPNGObject image;
  image.LoadFromStream(stream);
  const TChunkIHDR& h = image.HeaderChunk();
  if (h.DibBits == nullptr) return false;
  checksum += h.DibBits[static_cast<std::size_t>(h.RowStride) * h.PixelsHigh / 2];
  return true;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using bench::Quantile;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  std::vector<std::string> kinds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--kind" && i + 1 < argc) {
      kinds.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--kind NAME]...\n", argv[0]);
      return 2;
    }
  }
  if (kinds.empty()) kinds.assign(std::begin(kKinds), std::end(kKinds));
  const char* env = std::getenv("TOLLIVEX_CORPUS");
  const std::filesystem::path corpus = env != nullptr ? env : "/tmp/corpus";

  std::printf("%-13s %6s %9s %9s %8s %8s %8s\n", "kind", "pairs", "codec ms", "libpng ms",
              "ratio", "q1", "q3");
  std::uint32_t checksum = 0;
  bool failed = false;
  for (const std::string& kind : kinds) {
    std::vector<Bytes> files;
    for (int f = 1; f <= 60; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.png", f);
      const auto path = corpus / kind / name;
      if (std::filesystem::exists(path)) files.push_back(ReadFile(path));
    }
    if (files.empty()) {
      std::printf("%-13s no frames in %s\n", kind.c_str(), (corpus / kind).string().c_str());
      continue;
    }
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    for (const Bytes& f : files) streams.push_back(std::make_unique<TMemoryStream>(f));

    // One untimed pass: both sides must read every frame, and the caches settle.
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!CodecDecode(*streams[i], checksum) || !LibpngDecodeRgba(files[i], checksum)) {
        std::printf("%-13s frame %zu does not decode\n", kind.c_str(), i + 1);
        failed = true;
      }
    }

    std::vector<double> ratios, ours, theirs;
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        Clock::duration codec{}, libpng{};
        for (int side = 0; side < 2; ++side) {
          const bool codecSide = (side == 0) == (r % 2 == 0);
          const auto start = Clock::now();
          if (codecSide) {
            CodecDecode(*streams[i], checksum);
            codec = Clock::now() - start;
          } else {
            LibpngDecodeRgba(files[i], checksum);
            libpng = Clock::now() - start;
          }
        }
        ours.push_back(Seconds(codec));
        theirs.push_back(Seconds(libpng));
        ratios.push_back(Seconds(codec) / Seconds(libpng));
      }
    }
    std::printf("%-13s %6zu %9.3f %9.3f %8.3f %8.3f %8.3f\n", kind.c_str(), ratios.size(),
                1e3 * Quantile(ours, 0.5), 1e3 * Quantile(theirs, 0.5), Quantile(ratios, 0.5),
                Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    std::fflush(stdout);
  }
  std::printf("(checksum %u)\n", checksum);
  return failed ? 1 : 0;
}
