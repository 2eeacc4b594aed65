#include "editor/Export.h"

#include <png.h>

#include <QLineEdit>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "apng/ApngWrite.h"
#include "editor/DelayFraction.h"
#include "editor/Loader.h"
#include "editor/Main.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "ui/FileDialogs.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"

FramePlacement PlaceFrame(const FrameInfo& frame, std::int32_t canvasWidth,
                          std::int32_t canvasHeight) {
  if (frame.Optimized) return {frame.X, frame.Y, frame.W, frame.H, frame.X, frame.Y};
  // In 64 bits: X + W may pass the 32-bit range for rectangles moved far off.
  const std::int64_t x0 = std::max<std::int64_t>(frame.X, 0);
  const std::int64_t y0 = std::max<std::int64_t>(frame.Y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{frame.X} + frame.W, canvasWidth);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{frame.Y} + frame.H, canvasHeight);
  // A frame off the canvas altogether: any size of 0 or less is refused alike.
  const auto extent = [](std::int64_t from, std::int64_t to) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(to - from, -1));
  };
  return {static_cast<std::int32_t>(x0),
          static_cast<std::int32_t>(y0),
          extent(x0, x1),
          extent(y0, y1),
          static_cast<std::int32_t>(x0 - frame.X),
          static_cast<std::int32_t>(y0 - frame.Y)};
}

bool SourceCovers(const TBitmap32& source, const FramePlacement& p) {
  return p.SourceX >= 0 && p.SourceY >= 0 && p.Width >= 0 && p.Height >= 0 &&
         std::int64_t{p.SourceX} + p.Width <= source.Width() &&
         std::int64_t{p.SourceY} + p.Height <= source.Height();
}

void ArgbToRgba(const TColor32* source, std::size_t count, std::uint8_t* out) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // A word's bytes lie blue, green, red, alpha in memory: red and blue trade places,
    // four pixels a step in vector registers.
    using Words4 = std::uint32_t __attribute__((vector_size(16)));
    for (; k + 4 <= count; k += 4) {
      Words4 w;
      std::memcpy(&w, source + k, sizeof w);
      const Words4 rgba = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
      std::memcpy(out + 4 * k, &rgba, sizeof rgba);
    }
  }
  for (; k < count; ++k) {
    const TColor32 word = source[k];
    std::uint8_t* p = out + 4 * k;
    p[0] = static_cast<std::uint8_t>(word >> 16);
    p[1] = static_cast<std::uint8_t>(word >> 8);
    p[2] = static_cast<std::uint8_t>(word);
    p[3] = static_cast<std::uint8_t>(word >> 24);
  }
}

namespace {

// Everything one save creates. The destructor releases what exists on every way out, in
// the order of a finished save: the structures, the file (keeping what was written), then
// the scratch bitmap and the buffers.
struct SaveJob {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  TBitmap32 scratch;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;

  SaveJob() = default;
  SaveJob(const SaveJob&) = delete;
  SaveJob& operator=(const SaveJob&) = delete;
  ~SaveJob() { Close(); }

  // False when the buffered bytes could not be written out.
  bool Close() {
    if (png != nullptr || info != nullptr) png_destroy_animation_write_struct(&png, &info);
    if (file == nullptr) return true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
  }
};

struct SaveRequest {
  const std::vector<const FrameInfo*>& frames;
  std::int32_t level;
  std::int32_t loop;
  const SaveProgress& progress;
};

// From here on libpng may jump back to WriteArmed: these functions keep no object with a
// destructor while they call it. The loader's C++ exceptions pass through as usual.

void WriteFrame(SaveJob& job, const FrameInfo& frame, std::int32_t canvasWidth,
                std::int32_t canvasHeight) {
  const TBitmap32* source = frame.DiffBitmap.get();
  if (!frame.Optimized) {
    LoadImageFile(job.scratch, frame.Filename);
    source = &job.scratch;
  }
  const FramePlacement at = PlaceFrame(frame, canvasWidth, canvasHeight);
  // A rectangle reaching past its picture is refused like one leaving the canvas, before
  // anything of the frame is written; one that is empty or off the canvas the head refuses.
  if (at.Width > 0 && at.Height > 0 && !SourceCovers(*source, at)) {
    png_error(job.png, "frame rectangle outside its picture");
  }
  const FrameDelay delay = FrameDelayFraction(frame.Delay);
  // Sizes of 0 or less become 0 or huge here; the head refuses either.
  png_write_frame_head(job.png, job.info, job.rows.data(), static_cast<png_uint_32>(at.Width),
                       static_cast<png_uint_32>(at.Height), static_cast<png_uint_32>(at.X),
                       static_cast<png_uint_32>(at.Y), delay.Numerator, delay.Denominator,
                       static_cast<png_byte>(frame.Dispose), static_cast<png_byte>(frame.Blend));
  // The head has checked the frame against the canvas: its rows fit the buffer.
  const std::size_t rowBytes = static_cast<std::size_t>(canvasWidth) * 4;
  for (std::int32_t j = 0; j < at.Height; ++j) {
    job.rows[j] = job.pixels.data() + static_cast<std::size_t>(j) * rowBytes;
    ArgbToRgba(source->ScanLine(at.SourceY + j) + at.SourceX, static_cast<std::size_t>(at.Width),
               job.rows[j]);
  }
  png_write_frame_image(job.png, job.rows.data());
  png_write_frame_tail(job.png, job.info);
}

void WriteAll(SaveJob& job, const SaveRequest& request) {
  const std::vector<const FrameInfo*>& frames = request.frames;
  // The canvas comes from the first row's file, even when that frame is optimized.
  LoadImageFile(job.scratch, frames[0]->Filename);
  const std::int32_t canvasWidth = job.scratch.Width();
  const std::int32_t canvasHeight = job.scratch.Height();

  png_set_animation_compression_level(job.png, request.level);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(canvasWidth),
               static_cast<png_uint_32>(canvasHeight), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A refused play count leaves the control unset, and the first frame head refuses.
  png_set_acTL(job.png, job.info, static_cast<png_uint_32>(frames.size()),
               static_cast<png_uint_32>(request.loop));
  png_write_info(job.png, job.info);

  // The header accepted the canvas, which the scratch bitmap already holds at 4 bytes a pixel.
  job.pixels.resize(static_cast<std::size_t>(canvasWidth) * canvasHeight * 4);
  job.rows.assign(static_cast<std::size_t>(canvasHeight), nullptr);
  if (request.progress.Started) request.progress.Started(static_cast<int>(frames.size()));

  for (std::size_t i = 0; i < frames.size(); ++i) {
    WriteFrame(job, *frames[i], canvasWidth, canvasHeight);
    if (request.progress.FrameWritten) request.progress.FrameWritten();
  }
  png_write_end(job.png, job.info);
}

// False when libpng reported an error.
bool WriteArmed(SaveJob& job, const SaveRequest& request) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  WriteAll(job, request);
  return true;
}

}  // namespace

void SaveAnimation(const std::string& path, const std::vector<const FrameInfo*>& frames,
                   std::int32_t compressionLevel, std::int32_t loop,
                   const SaveProgress& progress) {
  if (frames.empty()) return;
  SaveJob job;
  job.file = std::fopen(path.c_str(), "wb");
  if (job.file == nullptr) throw Exception(kCannotOpenOutput);
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (job.png == nullptr) throw Exception(kCannotCreateWriter);
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) throw Exception(kCannotCreateWriter);
  png_init_io(job.png, job.file);

  if (!WriteArmed(job, SaveRequest{frames, compressionLevel, loop, progress})) {
    throw Exception(kWriteFailed);
  }
  // The last bytes reach the disk only as the file closes; a save that lost them failed.
  if (!job.Close()) throw Exception(kWriteFailed);
}

namespace {

std::string BoxText(const QLineEdit* edit) { return edit->text().toLocal8Bit().toStdString(); }

}  // namespace

void TFMain::BSaveClick() {
  if (LVImageList->Count() == 0) return;
  if (!SaveDialog1->Execute()) return;
  // The area the dialog covered is drawn again before the frames are read.
  repaint();

  std::vector<const FrameInfo*> frames;
  for (int i = 0; i < LVImageList->Count(); ++i) {
    frames.push_back(Frame(LVImageList->Item(i)));
  }
  const SaveProgress progress{
      [this](int count) {
        ProgressBar1->SetPosition(0);
        ProgressBar1->SetMax(count);
      },
      [this] { ProgressBar1->StepIt(); }};
  SaveAnimation(SaveDialog1->FileName, frames, StrToIntDef(BoxText(ECompressionLevel), 6),
                StrToIntDef(BoxText(ELoop), 0), progress);
}
