#pragma once
// The thin layer between the chunk classes and zlib: a pipe through which the image-data
// reader and writer stream data block by block, and one-call inflate and deflate of a block
// of memory for the compressed text chunk.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

inline constexpr std::uint32_t kInflaterStagingSize = 65535;

struct IdatPipe {
  z_stream ZStream{};
  // Reader: compressed data read from the stream; writer: deflate output until it is
  // written out as an IDAT chunk.
  std::unique_ptr<std::uint8_t[]> StagingBuffer;
  TStream* DataStream = nullptr;
  // The zlib stream has ended (or asked for a dictionary): no more image data will come.
  bool StreamEnded = false;
  // The reader checks the stream's Adler-32 itself, faster than zlib: the sum of the data
  // inflated so far, and the last four bytes zlib took in, which hold the stored sum once
  // the stream has ended.
  std::uint32_t Adler = 1;
  std::uint8_t LastIn[4] = {};
};

// zlib's Adler-32 of `count` more bytes, the same value adler32 gives, a block of 16 bytes a
// step where the machine allows.
std::uint32_t AdlerUpdate(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

int OpenInflater(TStream& stream, IdatPipe& pipe);
void CloseInflater(IdatPipe& pipe);
int OpenDeflater(TStream& stream, std::uint8_t level, std::uint32_t bufferSize, IdatPipe& pipe);
void CloseDeflater(IdatPipe& pipe);

// Closes the pipe on every way out of the block that opened it.
template <void (*Close)(IdatPipe&)>
class TPipeGuard {
 public:
  explicit TPipeGuard(IdatPipe& pipe) : pipe_(pipe) {}
  TPipeGuard(const TPipeGuard&) = delete;
  TPipeGuard& operator=(const TPipeGuard&) = delete;
  ~TPipeGuard() { Close(pipe_); }

 private:
  IdatPipe& pipe_;
};
using TInflaterGuard = TPipeGuard<CloseInflater>;
using TDeflaterGuard = TPipeGuard<CloseDeflater>;

// The most a block inflates to: a small hostile chunk can claim a thousand times its size.
inline constexpr std::size_t kMaxInflatedBlock = std::size_t{64} << 20;

// Inflates one complete zlib stream into `output` (appended to). True when the stream was
// inflated to its end; otherwise `errorText` holds zlib's message (empty when it gave none)
// and `output` what came before the failure. Stops with false past `limit` bytes of output
// (never more than kMaxInflatedBlock).
bool InflateBlock(const std::uint8_t* input, std::int32_t inputSize,
                  std::vector<std::uint8_t>& output, std::string& errorText,
                  std::size_t limit = kMaxInflatedBlock);
// Deflates `inputSize` bytes at `level` into one complete zlib stream in `output`.
bool DeflateBlock(const std::uint8_t* input, std::int32_t inputSize, std::uint8_t level,
                  std::vector<std::uint8_t>& output, std::string& errorText);
