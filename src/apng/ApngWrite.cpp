#include "apng/ApngWrite.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

// Everything below may be reached by a longjmp out of libpng: the functions that call
// libpng hold no object with a destructor while they do. The registry's lock lives only
// inside the small lookup helpers, which call no libpng function.

namespace {

constexpr png_uint_32 kMaxCount = 0x7FFFFFFFu;
constexpr png_byte kAcTL[5] = {'a', 'c', 'T', 'L', '\0'};
constexpr png_byte kFcTL[5] = {'f', 'c', 'T', 'L', '\0'};
constexpr png_byte kFdAT[5] = {'f', 'd', 'A', 'T', '\0'};
constexpr png_uint_32 kIdatName = 0x49444154u;  // "IDAT"
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kCrcBytes = 4;

// The animation beside one write structure.
struct AnimationState {
  png_structp main = nullptr;
  int level = Z_DEFAULT_COMPRESSION;
  bool controlSet = false;
  png_uint_32 numFrames = 0;
  png_uint_32 nextSequence = 0;
  png_uint_32 framesDone = 0;
  bool frameOpen = false;
  bool imageWritten = false;
  png_uint_32 frameWidth = 0;
  png_uint_32 frameHeight = 0;
  // The canvas's pixel format, which every frame shares.
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  int interlace = PNG_INTERLACE_NONE;

  // The encoder of a later frame, alive only while its rows are written; released with
  // the state when an error cut it short.
  png_structp encoder = nullptr;
  png_infop encoderInfo = nullptr;

  // Where the encoder's byte stream stands: bytes to drop (signature, CRCs, chunks other
  // than IDAT), image data still to move into the open fdAT, or a chunk header being read.
  std::size_t skip = 0;
  std::size_t dataLeft = 0;
  png_byte header[kChunkHeaderBytes] = {};
  std::size_t headerFill = 0;
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<png_const_structp, std::unique_ptr<AnimationState>>& Registry() {
  static std::unordered_map<png_const_structp, std::unique_ptr<AnimationState>> registry;
  return registry;
}

AnimationState* FindState(png_const_structp png) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  const auto it = Registry().find(png);
  return it == Registry().end() ? nullptr : it->second.get();
}

// Null when memory ran out.
AnimationState* StateFor(png_structp png) {
  try {
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto& slot = Registry()[png];
    if (!slot) {
      slot = std::make_unique<AnimationState>();
      slot->main = png;
    }
    return slot.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<AnimationState> TakeState(png_const_structp png) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  const auto it = Registry().find(png);
  if (it == Registry().end()) return nullptr;
  std::unique_ptr<AnimationState> state = std::move(it->second);
  Registry().erase(it);
  return state;
}

void PutUint32(png_bytep out, png_uint_32 value) {
  out[0] = static_cast<png_byte>(value >> 24);
  out[1] = static_cast<png_byte>(value >> 16);
  out[2] = static_cast<png_byte>(value >> 8);
  out[3] = static_cast<png_byte>(value);
}

void PutUint16(png_bytep out, png_uint_16 value) {
  out[0] = static_cast<png_byte>(value >> 8);
  out[1] = static_cast<png_byte>(value);
}

png_uint_32 GetUint32(const png_byte* in) {
  return (png_uint_32{in[0]} << 24) | (png_uint_32{in[1]} << 16) | (png_uint_32{in[2]} << 8) |
         png_uint_32{in[3]};
}

// The encoder's failures are the animation's failures: they end in the main structure's
// error return, which is where the caller armed its jump buffer.
void ForwardError(png_structp encoder, png_const_charp message) {
  png_error(static_cast<png_structp>(png_get_error_ptr(encoder)), message);
}

void ForwardWarning(png_structp encoder, png_const_charp message) {
  png_warning(static_cast<png_structp>(png_get_error_ptr(encoder)), message);
}

void StartFdAT(AnimationState* st, png_uint_32 dataLength) {
  if (dataLength > PNG_UINT_31_MAX - 4) png_error(st->main, "image data chunk too long");
  png_byte sequence[4];
  PutUint32(sequence, st->nextSequence++);
  png_write_chunk_start(st->main, kFdAT, dataLength + 4);
  png_write_chunk_data(st->main, sequence, sizeof sequence);
}

// The encoder's output, a whole PNG stream: its image data goes on into fdAT chunks of the
// animation, everything else is dropped. Call boundaries need not match chunk boundaries.
void MoveEncodedBytes(png_structp encoder, png_bytep data, size_t length) {
  AnimationState* st = static_cast<AnimationState*>(png_get_io_ptr(encoder));
  while (length > 0) {
    std::size_t n;
    if (st->skip > 0) {
      n = std::min(st->skip, length);
      st->skip -= n;
    } else if (st->dataLeft > 0) {
      n = std::min(st->dataLeft, length);
      png_write_chunk_data(st->main, data, n);
      st->dataLeft -= n;
      if (st->dataLeft == 0) {
        png_write_chunk_end(st->main);
        st->skip = kCrcBytes;
      }
    } else {
      n = std::min(kChunkHeaderBytes - st->headerFill, length);
      std::memcpy(st->header + st->headerFill, data, n);
      st->headerFill += n;
      if (st->headerFill == kChunkHeaderBytes) {
        st->headerFill = 0;
        const png_uint_32 chunkLength = GetUint32(st->header);
        if (GetUint32(st->header + 4) != kIdatName) {
          st->skip = std::size_t{chunkLength} + kCrcBytes;
        } else {
          StartFdAT(st, chunkLength);
          st->dataLeft = chunkLength;
          if (chunkLength == 0) {
            png_write_chunk_end(st->main);
            st->skip = kCrcBytes;
          }
        }
      }
    }
    data += n;
    length -= n;
  }
}

void NoFlush(png_structp) {}

void ReleaseEncoder(AnimationState* st) {
  if (st->encoder != nullptr) png_destroy_write_struct(&st->encoder, &st->encoderInfo);
  st->encoder = nullptr;
  st->encoderInfo = nullptr;
}

// A later frame: its own structure with the canvas's pixel format at the frame's size.
void EncodeLaterFrame(AnimationState* st, png_bytepp rows) {
  st->encoder = png_create_write_struct(PNG_LIBPNG_VER_STRING, st->main, ForwardError,
                                        ForwardWarning);
  if (st->encoder == nullptr) png_error(st->main, "Insufficient memory");
  st->encoderInfo = png_create_info_struct(st->encoder);
  if (st->encoderInfo == nullptr) png_error(st->main, "Insufficient memory");

  st->skip = kSignatureBytes;
  st->dataLeft = 0;
  st->headerFill = 0;
  png_set_write_fn(st->encoder, st, MoveEncodedBytes, NoFlush);
  png_set_compression_level(st->encoder, st->level);
  png_set_IHDR(st->encoder, st->encoderInfo, st->frameWidth, st->frameHeight, st->bitDepth,
               st->colourType, st->interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(st->encoder, st->encoderInfo);
  // The last row finishes the zlib stream; the encoder's IEND is of no use here.
  png_write_image(st->encoder, rows);
  if (st->dataLeft != 0 || st->headerFill != 0) png_error(st->main, "frame image data cut short");
  ReleaseEncoder(st);
}

AnimationState* OpenFrame(png_structp png) {
  AnimationState* st = FindState(png);
  if (st == nullptr || !st->frameOpen) png_error(png, "no animation frame started");
  return st;
}

}  // namespace

void png_set_animation_compression_level(png_structp png_ptr, int level) {
  if (png_ptr == nullptr) return;
  if (level < -1 || level > 9) png_error(png_ptr, "compression level out of range");
  AnimationState* st = StateFor(png_ptr);
  if (st == nullptr) png_error(png_ptr, "Insufficient memory");
  st->level = level;
  png_set_compression_level(png_ptr, level);
}

png_uint_32 png_set_acTL(png_structp png_ptr, png_infop info_ptr, png_uint_32 num_frames,
                         png_uint_32 num_plays) {
  if (png_ptr == nullptr || info_ptr == nullptr) return 0;
  if (num_frames == 0 || num_frames > kMaxCount || num_plays > kMaxCount) return 0;
  AnimationState* st = StateFor(png_ptr);
  if (st == nullptr || st->controlSet) return 0;

  png_byte data[8];
  PutUint32(data, num_frames);
  PutUint32(data + 4, num_plays);
  // libpng writes a listed chunk that it does not know, at the place given, from
  // png_write_info: right after IHDR is where the animation control belongs.
  png_unknown_chunk chunk{};
  std::memcpy(chunk.name, kAcTL, sizeof chunk.name);
  chunk.data = data;
  chunk.size = sizeof data;
  chunk.location = PNG_HAVE_IHDR;
  png_set_keep_unknown_chunks(png_ptr, PNG_HANDLE_CHUNK_ALWAYS, kAcTL, 1);
  png_set_unknown_chunks(png_ptr, info_ptr, &chunk, 1);

  st->controlSet = true;
  st->numFrames = num_frames;
  st->nextSequence = 0;
  st->framesDone = 0;
  return 1;
}

void png_write_frame_head(png_structp png_ptr, png_infop info_ptr, png_bytepp row_pointers,
                          png_uint_32 width, png_uint_32 height, png_uint_32 x_offset,
                          png_uint_32 y_offset, png_uint_16 delay_num, png_uint_16 delay_den,
                          png_byte dispose_op, png_byte blend_op) {
  if (png_ptr == nullptr) return;
  AnimationState* st = FindState(png_ptr);
  if (st == nullptr || !st->controlSet) png_error(png_ptr, "animation control not set");
  if (st->frameOpen) png_error(png_ptr, "previous animation frame not finished");
  if (st->framesDone >= st->numFrames) png_error(png_ptr, "more frames than announced");
  if (row_pointers == nullptr) png_error(png_ptr, "no rows for the frame");

  png_uint_32 canvasWidth = 0, canvasHeight = 0;
  int bitDepth, colourType, interlace, compression, filter;
  if (png_get_IHDR(png_ptr, info_ptr, &canvasWidth, &canvasHeight, &bitDepth, &colourType,
                   &interlace, &compression, &filter) == 0) {
    png_error(png_ptr, "image header not set");
  }
  if (width == 0 || height == 0) png_error(png_ptr, "empty animation frame");
  if (std::uint64_t{x_offset} + width > canvasWidth ||
      std::uint64_t{y_offset} + height > canvasHeight) {
    png_error(png_ptr, "animation frame outside the canvas");
  }
  if (st->framesDone == 0 &&
      (x_offset != 0 || y_offset != 0 || width != canvasWidth || height != canvasHeight)) {
    png_error(png_ptr, "first animation frame must cover the canvas");
  }
  if (dispose_op > 2) png_error(png_ptr, "invalid dispose operation");
  if (blend_op > 1) png_error(png_ptr, "invalid blend operation");

  png_byte data[26];
  PutUint32(data, st->nextSequence);
  PutUint32(data + 4, width);
  PutUint32(data + 8, height);
  PutUint32(data + 12, x_offset);
  PutUint32(data + 16, y_offset);
  PutUint16(data + 20, delay_num);
  PutUint16(data + 22, delay_den);
  data[24] = dispose_op;
  data[25] = blend_op;
  png_write_chunk(png_ptr, kFcTL, data, sizeof data);
  st->nextSequence++;

  st->frameOpen = true;
  st->imageWritten = false;
  st->frameWidth = width;
  st->frameHeight = height;
  st->bitDepth = bitDepth;
  st->colourType = colourType;
  st->interlace = interlace;
}

void png_write_frame_image(png_structp png_ptr, png_bytepp row_pointers) {
  if (png_ptr == nullptr) return;
  AnimationState* st = OpenFrame(png_ptr);
  if (st->imageWritten) png_error(png_ptr, "frame image already written");
  if (row_pointers == nullptr) png_error(png_ptr, "no rows for the frame");
  // Marked first: a frame whose writing failed is not written again.
  st->imageWritten = true;
  if (st->framesDone == 0) {
    png_write_image(png_ptr, row_pointers);
  } else {
    EncodeLaterFrame(st, row_pointers);
  }
}

void png_write_frame_tail(png_structp png_ptr, png_infop /*info_ptr*/) {
  if (png_ptr == nullptr) return;
  AnimationState* st = OpenFrame(png_ptr);
  if (!st->imageWritten) png_error(png_ptr, "frame image not written");
  st->frameOpen = false;
  st->framesDone++;
}

void png_destroy_animation_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) {
  if (png_ptr_ptr != nullptr && *png_ptr_ptr != nullptr) {
    std::unique_ptr<AnimationState> st = TakeState(*png_ptr_ptr);
    if (st) ReleaseEncoder(st.get());
  }
  png_destroy_write_struct(png_ptr_ptr, info_ptr_ptr);
}
