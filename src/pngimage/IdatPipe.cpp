#include "pngimage/IdatPipe.h"

#include <algorithm>
#include <cstring>

#include "platform/Stream.h"

namespace {

void ResetPipe(TStream& stream, IdatPipe& pipe, std::uint32_t bufferSize) {
  pipe.ZStream = z_stream{};
  pipe.StagingBuffer = std::make_unique<std::uint8_t[]>(bufferSize);
  pipe.DataStream = &stream;
  pipe.StreamEnded = false;
}

// Runs one zlib stream through a 256-byte window, appending what each step produced, until
// the stream's end. zlib answers Z_BUF_ERROR once no progress is possible, so a stream cut
// short ends the loop as a failure.
template <class Step, class End>
bool RunBlock(z_stream& z, Step step, End end, std::size_t limit,
              std::vector<std::uint8_t>& output, std::string& errorText) {
  std::uint8_t window[256];
  uLong before = z.total_out;
  for (;;) {
    if (z.avail_out == 0) {
      z.next_out = window;
      z.avail_out = sizeof window;
    }
    const int result = step(z);
    if (result != Z_OK && result != Z_STREAM_END) {
      errorText = z.msg != nullptr ? z.msg : "";
      end(z);
      return false;
    }
    const std::size_t produced = z.total_out - before;
    before = z.total_out;
    if (output.size() + produced > limit) {
      errorText.clear();
      end(z);
      return false;
    }
    output.insert(output.end(), z.next_out - produced, z.next_out);
    if (result == Z_STREAM_END) break;
  }
  end(z);
  return true;
}

}  // namespace

int OpenInflater(TStream& stream, IdatPipe& pipe) {
  ResetPipe(stream, pipe, kInflaterStagingSize);
  return inflateInit(&pipe.ZStream);
}

void CloseInflater(IdatPipe& pipe) {
  inflateEnd(&pipe.ZStream);
  pipe.StagingBuffer.reset();
}

int OpenDeflater(TStream& stream, std::uint8_t level, std::uint32_t bufferSize, IdatPipe& pipe) {
  ResetPipe(stream, pipe, bufferSize);
  pipe.ZStream.next_out = pipe.StagingBuffer.get();
  pipe.ZStream.avail_out = bufferSize;
  return deflateInit(&pipe.ZStream, level);
}

void CloseDeflater(IdatPipe& pipe) {
  deflateEnd(&pipe.ZStream);
  pipe.StagingBuffer.reset();
}

bool InflateBlock(const std::uint8_t* input, std::int32_t inputSize,
                  std::vector<std::uint8_t>& output, std::string& errorText, std::size_t limit) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
  return RunBlock(
      z, [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); }, [](z_stream& s) { inflateEnd(&s); },
      std::min(limit, kMaxInflatedBlock), output, errorText);
}

bool DeflateBlock(const std::uint8_t* input, std::int32_t inputSize, std::uint8_t level,
                  std::vector<std::uint8_t>& output, std::string& errorText) {
  z_stream z{};
  deflateInit(&z, level);
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
  return RunBlock(
      z, [](z_stream& s) { return deflate(&s, Z_FINISH); }, [](z_stream& s) { deflateEnd(&s); },
      kMaxInflatedBlock, output, errorText);
}
