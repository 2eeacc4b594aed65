#include "platform/Bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "platform/Bitmap32.h"
#include "platform/BmpRows.h"
#include "platform/Exception.h"
#include "platform/SizeCheck.h"
#include "platform/Stream.h"

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";
constexpr const char* kOutOfResources = "Out of system resources";

[[noreturn]] void Invalid() { throw EInvalidGraphic(kInvalidBitmap); }

constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
// Every header, the masks and the largest colour table lie within this many bytes.
constexpr std::size_t kHeadBytes = 4096;
// Plain rows are read in slices of about this many bytes.
constexpr std::size_t kSliceBytes = 64 * 1024;

// Bytes of one DIB row of `width` pixels, padded to 4 bytes, when the whole picture stays
// within what ImageBytes allows.
std::optional<std::size_t> DibStride(std::int64_t width, std::int64_t height, int bits) {
  if (width < 0 || height < 0) return std::nullopt;
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes. In 64 bits the product cannot overflow for the 32-bit widths callers pass.
  const std::int64_t stride = (width * bits + 31) / 32 * 4;
  if (!ImageBytes(stride, height, 1)) return std::nullopt;
  return static_cast<std::size_t>(stride);
}

TPixelFormat FormatOfBits(int bits) {
  switch (bits) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 32:
      return pf32bit;
    default:
      return pf24bit;  // 16-bit files are widened to 24
  }
}

// The file's bytes, read little-endian; a read past the end means the file is cut short.
class FileBytes {
 public:
  explicit FileBytes(const std::vector<std::uint8_t>& data) : data_(data) {}

  void Need(std::size_t at, std::size_t count) const {
    // Compares by subtraction because at + count could wrap round for offsets taken from the file;
    // the first test keeps data_.size() - at from going below zero.
    if (at > data_.size() || count > data_.size() - at) Invalid();
  }
  const std::uint8_t* At(std::size_t at, std::size_t count) const {
    Need(at, count);
    return data_.data() + at;
  }
  std::uint16_t U16(std::size_t at) const {
    const std::uint8_t* p = At(at, 2);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint8_t* p = At(at, 4);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  std::size_t Size() const { return data_.size(); }

 private:
  // Only a reference: the vector must outlive this object and keep its size, since At() hands out
  // raw pointers into it.
  const std::vector<std::uint8_t>& data_;
};

// What the headers say about the pixels.
struct BmpLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive; topDown tells the row order
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = BI_RGB;
  // The 5-5-5 layout, used by 16-bit files that bring no masks of their own.
  std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // red, green, blue
  std::size_t colorAt = 0;
  std::size_t colorCount = 0;
  std::size_t colorEntrySize = 4;
  std::size_t dataAt = 0;
};

bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Throws for header values the decoders cannot handle. It does not check that the colour table or
// the pixels lie inside the file; LoadFromStream and the decoders do that through FileBytes.
BmpLayout ReadLayout(const FileBytes& file) {
  const std::uint8_t* magic = file.At(0, 2);
  if (magic[0] != 'B' || magic[1] != 'M') Invalid();
  const std::uint32_t offBits = file.U32(10);
  const std::uint32_t headerSize = file.U32(14);
  constexpr std::size_t h = kFileHeaderSize;

  BmpLayout l;
  std::uint32_t colorsUsed = 0;
  std::size_t tableAt = h + headerSize;
  if (headerSize == kCoreHeaderSize) {
    l.width = file.U16(h + 4);
    l.height = file.U16(h + 6);
    if (file.U16(h + 8) != 1) Invalid();
    l.bits = file.U16(h + 10);
    l.colorEntrySize = 3;
    if (!OneOf(static_cast<std::uint32_t>(l.bits), {1, 4, 8, 24})) Invalid();
  } else if (OneOf(headerSize, {40, 52, 56, 108, 124})) {
    l.width = file.I32(h + 4);
    // Held in 64 bits so that negating the lowest 32-bit value does not overflow.
    const std::int64_t height = file.I32(h + 8);
    if (file.U16(h + 12) != 1) Invalid();
    l.bits = file.U16(h + 14);
    l.compression = file.U32(h + 16);
    colorsUsed = file.U32(h + 32);
    l.topDown = height < 0;
    l.height = height < 0 ? -height : height;
    switch (l.compression) {
      case BI_RGB:
        if (!OneOf(static_cast<std::uint32_t>(l.bits), {1, 4, 8, 16, 24, 32})) Invalid();
        break;
      case BI_RLE8:
      case BI_RLE4:
        // Run-length pictures are stored bottom-up only.
        if (l.bits != (l.compression == BI_RLE8 ? 8 : 4) || l.topDown) Invalid();
        break;
      case BI_BITFIELDS: {
        if (l.bits != 16 && l.bits != 32) Invalid();
        // The plain header is followed by the three masks; the later headers hold them.
        const std::size_t masksAt = headerSize == kInfoHeaderSize ? tableAt : h + 40;
        // The masks start at 54 either way, but only after the plain header do they move tableAt,
        // from 54 to 66. These depths have no table, so that is where the pixels begin when
        // offBits is 0.
        if (headerSize == kInfoHeaderSize) tableAt += 12;
        for (int i = 0; i < 3; ++i) l.masks[i] = file.U32(masksAt + 4 * i);
        break;
      }
      default:
        Invalid();
    }
  } else {
    Invalid();
  }
  if (l.width <= 0 || l.height <= 0) Invalid();

  // With the 12-byte header the table starts at 26. An 8-bit file whose pixel offset is 74 leaves
  // 48 bytes for it, so it has 16 entries instead of 256.
  if (l.bits <= 8) {
    const std::size_t most = std::size_t{1} << l.bits;
    // Zero means a full table, 256 entries at 8 bits. Larger counts are cut to what the depth can
    // index, because LoadFromStream writes the entries into a table of exactly that size.
    l.colorCount = colorsUsed == 0 ? most : std::min<std::size_t>(colorsUsed, most);
    // The oldest files may carry a shorter table; their pixel offset tells its length.
    if (headerSize == kCoreHeaderSize && offBits >= tableAt)
      l.colorCount = std::min(l.colorCount, (offBits - tableAt) / 3);
  }
  l.colorAt = tableAt;
  l.dataAt = offBits != 0 ? offBits : tableAt + l.colorCount * l.colorEntrySize;
  return l;
}

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
class MaskChannel {
 public:
  // A zero mask leaves the channel at 0 for every pixel. For 0x7C00 the shift is 10 and the width
  // 5, and 0x7C00 >> 10 = 31 = (1 << 5) - 1 shows that the bits are contiguous. The test works in
  // 64 bits because a full 32-bit mask needs 1 << 32.
  explicit MaskChannel(std::uint32_t mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    width_ = std::popcount(mask);
    // A mask with a gap is no colour layout any writer produces.
    if ((std::uint64_t{mask} >> shift_) != (std::uint64_t{1} << width_) - 1) Invalid();
    mask_ = mask;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    if (width_ >= 8) return static_cast<std::uint8_t>(v >> (width_ - 8));
    // Narrow channels repeat their bits downwards, so that all ones is 255.
    std::uint32_t out = v << (8 - width_);
    // Each pass copies the bits already filled further down. A 3-bit 5 starts as 160, then becomes
    // 180 and 182; a 5-bit 16 goes from 128 to 132 in a single pass.
    for (int filled = width_; filled < 8; filled += width_) out |= out >> width_;
    return static_cast<std::uint8_t>(out);
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int width_ = 0;
};

// Writers run into the row's padding; what lies outside the row is dropped.
void SetIndex(std::uint8_t* row, std::int64_t width, std::int64_t x, int bits,
              std::uint8_t index) {
  if (x >= width) return;
  if (bits == 8) {
    row[x] = index;
  } else if (x % 2 == 0) {
    row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | index << 4);
  } else {
    row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
  }
}

// Run-length data: a jump may not leave the picture, and the data must last until the
// end-of-picture code or the end of the last row. Without `out` the codes are only walked,
// so that a broken stream is refused before any picture is made for it.
void DecodeRle(const FileBytes& file, const BmpLayout& l, TBitmap* out) {
  std::size_t at = l.dataAt;
  std::int64_t x = 0;
  std::int64_t y = 0;  // from the bottom
  const bool four = l.bits == 4;
  while (y < l.height) {
    const std::uint8_t* code = file.At(at, 2);
    at += 2;
    const unsigned count = code[0];
    const unsigned value = code[1];
    std::uint8_t* row = out ? out->ScanLine(static_cast<int>(l.height - 1 - y)) : nullptr;
    if (count > 0) {
      for (unsigned i = 0; row && i < count; ++i, ++x) {
        const unsigned index = four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
        SetIndex(row, l.width, x, l.bits, static_cast<std::uint8_t>(index));
      }
      if (!row) x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      const std::uint8_t* delta = file.At(at, 2);
      at += 2;
      x += delta[0];
      y += delta[1];
      if (y > l.height) Invalid();
    } else {
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      const std::uint8_t* literal = file.At(at, bytes);
      at += bytes + bytes % 2;  // literal runs end on a 16-bit boundary
      for (unsigned i = 0; row && i < value; ++i, ++x) {
        const unsigned index =
            four ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F) : literal[i];
        SetIndex(row, l.width, x, l.bits, static_cast<std::uint8_t>(index));
      }
      if (!row) x += value;
    }
  }
}

// One stored row of a bit-field layout (16 or 32 bits a pixel) as blue, green, red (and 255
// for 32 bits); the row's padding is cleared.
void MaskedRow(const std::uint8_t* src, const BmpLayout& l, const MaskChannel (&channels)[3],
               std::uint8_t* dst, std::size_t dstStride) {
  const std::size_t outBytes = l.bits == 16 ? 3 : 4;
  for (std::int64_t x = 0; x < l.width; ++x) {
    std::uint32_t pixel = 0;
    if (l.bits == 16) {
      pixel = static_cast<std::uint32_t>(src[2 * x] | src[2 * x + 1] << 8);
    } else {
      const std::uint8_t* p = src + 4 * x;
      pixel = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint8_t* d = dst + outBytes * static_cast<std::size_t>(x);
    d[0] = channels[2](pixel);
    d[1] = channels[1](pixel);
    d[2] = channels[0](pixel);
    if (outBytes == 4) d[3] = 255;  // masked pixels carry no alpha of their own
  }
  const std::size_t used = outBytes * static_cast<std::size_t>(l.width);
  std::memset(dst + used, 0, dstStride - used);
}

// The file's bytes from one offset on, in order: those the head already holds, then the
// stream's. Fewer than asked means the file is cut short.
class FileTail {
 public:
  // The stream stands right after `head`, which holds the file's first bytes.
  FileTail(TStream& stream, std::int64_t start, const std::vector<std::uint8_t>& head,
           std::size_t at)
      : stream_(stream), head_(head), headAt_(std::min(at, head.size())) {
    if (at > head.size() &&
        stream.Seek(start + static_cast<std::int64_t>(at), TSeekOrigin::soBeginning) < 0)
      Invalid();
  }
  void Read(std::uint8_t* to, std::size_t count) {
    const std::size_t held = std::min(count, head_.size() - headAt_);
    if (held != 0) std::memcpy(to, head_.data() + headAt_, held);
    headAt_ += held;
    const auto rest = static_cast<std::int64_t>(count - held);
    if (rest != 0 && stream_.Read(to + held, rest) != rest) Invalid();
  }

 private:
  TStream& stream_;
  const std::vector<std::uint8_t>& head_;
  std::size_t headAt_;
};

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

}  // namespace

int PixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
  }
  return 24;
}

void TBitmap::NewImage(int width, int height, TPixelFormat format) {
  MakeImage(width, height, format, true);
}

void TBitmap::NewImageUncleared(int width, int height, TPixelFormat format) {
  MakeImage(width, height, format, false);
}

void TBitmap::MakeImage(int width, int height, TPixelFormat format, bool clear) {
  const int bits = PixelFormatBits(format);
  const auto stride = DibStride(width, height, bits);
  if (!stride) throw EOutOfResources(kOutOfResources);
  TPictureBytes bits_fresh;
  std::vector<TRGBQuad> colors_fresh;
  try {
    const std::size_t bytes = *stride * static_cast<std::size_t>(height);
    if (clear) {
      bits_fresh.assign(bytes, 0);
    } else {
      bits_fresh.resize(bytes);
    }
    colors_fresh.resize(bits <= 8 ? std::size_t{1} << bits : 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kOutOfResources);
  }
  // The handle looks at the old pixels: it goes with them.
  view_.Release();
  canvas_.SetHandle(0);
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = *stride;
  bits_ = std::move(bits_fresh);
  colors_ = std::move(colors_fresh);
}

void TBitmap::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

void TBitmap::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  std::int64_t rest = std::max<std::int64_t>(stream.Size() - start, 0);
  if (!ImageBytes(rest, 1, 1)) Invalid();
  // The headers, masks and colour table lie within the first kHeadBytes. Run-length data is
  // then read whole; plain rows are read in slices straight into the picture, so that the
  // load holds the pixels once, not twice.
  std::vector<std::uint8_t> data(
      static_cast<std::size_t>(std::min<std::int64_t>(rest, static_cast<std::int64_t>(kHeadBytes))));
  const std::int64_t got = stream.Read(data.data(), static_cast<std::int64_t>(data.size()));
  if (got < static_cast<std::int64_t>(data.size())) {
    data.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    rest = static_cast<std::int64_t>(data.size());
  }
  const BmpLayout l = ReadLayout(FileBytes(data));
  const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
  if (rle && static_cast<std::int64_t>(data.size()) < rest) {
    const std::size_t head = data.size();
    data.resize(static_cast<std::size_t>(rest));
    const std::int64_t more =
        stream.Read(data.data() + head, rest - static_cast<std::int64_t>(head));
    data.resize(head + static_cast<std::size_t>(std::max<std::int64_t>(more, 0)));
  }
  const FileBytes file(data);

  // Sizes are checked before anything is allocated, and uncompressed data must be all there.
  const auto srcStride = DibStride(l.width, l.height, l.bits);
  if (!srcStride) Invalid();
  const std::size_t dataBytes = *srcStride * static_cast<std::size_t>(l.height);
  if (rle) {
    DecodeRle(file, l, nullptr);
  } else if (l.dataAt > static_cast<std::size_t>(rest) ||
             dataBytes > static_cast<std::size_t>(rest) - l.dataAt) {
    Invalid();
  }
  const MaskChannel channels[3] = {MaskChannel(l.masks[0]), MaskChannel(l.masks[1]),
                                   MaskChannel(l.masks[2])};
  TRGBQuad table[256];
  if (l.bits <= 8) {
    const std::uint8_t* stored = file.At(l.colorAt, l.colorCount * l.colorEntrySize);
    for (std::size_t i = 0; i < l.colorCount; ++i) {
      const std::uint8_t* e = stored + i * l.colorEntrySize;
      table[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
  }
  // A picture no frame could take is refused, with the frame's own message, before it is
  // made: a few bytes of runs may claim a gigabyte.
  TBitmap32::CheckSize(l.width, l.height);

  TBitmap fresh;
  try {
    // Runs may leave pixels unset, which are then index 0; every other layout writes every
    // byte of every row below.
    fresh.MakeImage(static_cast<int>(l.width), static_cast<int>(l.height), FormatOfBits(l.bits),
                    rle);
  } catch (const EOutOfResources&) {
    Invalid();
  }
  std::copy_n(table, l.colorCount, fresh.colors_.begin());
  if (rle) {
    DecodeRle(file, l, &fresh);
    ReplacePicture(fresh);  // the transparency settings stay, as for every new picture
    return;
  }

  FileTail tail(stream, start, data, l.dataAt);
  const auto height = static_cast<std::size_t>(l.height);
  const bool masked = l.bits == 16 || l.compression == BI_BITFIELDS;
  if (!masked && l.topDown) {
    tail.Read(fresh.bits_.data(), dataBytes);
  } else {
    const std::size_t sliceRows = std::max<std::size_t>(1, kSliceBytes / *srcStride);
    TPictureBytes slice(std::min(sliceRows, height) * *srcStride);
    for (std::size_t r = 0; r < height; r += sliceRows) {
      const std::size_t rows = std::min(sliceRows, height - r);
      tail.Read(slice.data(), rows * *srcStride);
      for (std::size_t i = 0; i < rows; ++i) {
        const std::uint8_t* src = slice.data() + i * *srcStride;
        const std::size_t y = l.topDown ? r + i : height - 1 - r - i;
        std::uint8_t* dst = fresh.ScanLine(static_cast<int>(y));
        if (masked) {
          MaskedRow(src, l, channels, dst, fresh.stride_);
        } else {
          std::memcpy(dst, src, *srcStride);
        }
      }
    }
  }
  ReplacePicture(fresh);  // the transparency settings stay, as for every new picture
}

void TBitmap::SaveToFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

void TBitmap::SaveToStream(TStream& stream) const {
  // An empty bitmap has nothing a BMP could describe.
  if (Empty()) return;
  const auto tableBytes = static_cast<std::uint32_t>(colors_.size() * 4);
  const auto offBits = static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize) + tableBytes;
  const auto imageBytes = static_cast<std::uint32_t>(bits_.size());
  std::vector<std::uint8_t> head;
  head.reserve(offBits);
  head.push_back('B');
  head.push_back('M');
  PutU32(head, offBits + imageBytes);
  PutU32(head, 0);
  PutU32(head, offBits);
  PutU32(head, kInfoHeaderSize);
  PutU32(head, static_cast<std::uint32_t>(width_));
  // A positive height declares the rows bottom-up, which the loop at the end has to match.
  PutU32(head, static_cast<std::uint32_t>(height_));
  PutU16(head, 1);
  PutU16(head, static_cast<std::uint32_t>(PixelFormatBits(format_)));
  PutU32(head, BI_RGB);
  PutU32(head, imageBytes);
  PutU32(head, 2835);  // 72 dots per inch, in dots per metre
  PutU32(head, 2835);
  PutU32(head, static_cast<std::uint32_t>(colors_.size()));
  PutU32(head, 0);
  for (const TRGBQuad& c : colors_) {
    head.insert(head.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, 0});
  }
  stream.WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
  for (int y = height_ - 1; y >= 0; --y)
    stream.WriteBuffer(ScanLine(y), static_cast<std::int64_t>(stride_));
}

void TBitmap::AssignTo(TBitmap32& target) const {
  target.SetSize(width_, height_);
  // Indices without an entry show opaque black.
  TColor32 table[256];
  std::fill(std::begin(table), std::end(table), 0xFF000000u);
  for (std::size_t i = 0; i < std::min<std::size_t>(colors_.size(), 256); ++i) {
    const TRGBQuad& c = colors_[i];
    table[i] = 0xFF000000u | static_cast<TColor32>(c.rgbRed) << 16 |
               static_cast<TColor32>(c.rgbGreen) << 8 | c.rgbBlue;
  }
  const int bits = PixelFormatBits(format_);
  for (int y = 0; y < height_; ++y)
    DibRowToArgb(ScanLine(y), bits, table, target.ScanLine(y), width_);
  target.Changed();
}
