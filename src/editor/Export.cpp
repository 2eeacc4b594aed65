#include "editor/Export.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "apng/ApngWrite.h"
#include "editor/DelayFraction.h"
#include "editor/Loader.h"
#include "editor/Main.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "ui/Application.h"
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

// An existing link is followed to the file it names, so the link stays and that file is
// replaced. Too long a chain is left to fail where it is opened.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return path;
    const std::string to(link, static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : path.substr(0, path.rfind('/') + 1) + to;
  }
  return path;
}

// Opens a new file beside `target` under a name no other file has, readable and writable
// as the process's file mask allows. -1 when the folder takes no new file.
int CreateBeside(const std::string& target, std::string& created) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // Room for the suffix within the 255 bytes of a name.
  const std::string name = target.substr(folder.size()).substr(0, 200);
  if (name.empty()) {
    errno = EISDIR;
    return -1;
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static unsigned long long serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long tag =
        static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(::getpid()) << 40) ^ (++serial * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int k = 0; k < 8; ++k, tag /= 36) suffix += kDigits[tag % 36];
    created = folder + name + "." + suffix;
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Everything one save creates. The destructor releases what exists on every way out, in
// the order of a finished save: the structures, the file, then the scratch bitmap and the
// buffers. A file written beside the target is removed unless it took the target's place.
struct SaveJob {
  std::FILE* file = nullptr;
  std::string target;  // the file replaced when the save succeeds
  std::string written;  // the new file beside it; empty when the target is written in place
  png_structp png = nullptr;
  png_infop info = nullptr;
  TBitmap32 scratch;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;

  SaveJob() = default;
  SaveJob(const SaveJob&) = delete;
  SaveJob& operator=(const SaveJob&) = delete;
  ~SaveJob() {
    Close(false);
    if (!written.empty()) ::unlink(written.c_str());
  }

  // A regular file, or a name not yet taken, is written as a new file beside it, so that
  // the old file stays whole until the new one is. Anything else (a device, a pipe) keeps
  // no bytes to lose and is written in place. False when the output cannot be opened.
  bool Open(const std::string& path) {
    target = FollowLinks(path);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
      // Opened without waiting: a pipe that nobody reads would hold the window for good.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file = ::fdopen(fd, "wb");
      if (file == nullptr) ::close(fd);
      return file != nullptr;
    }
    // A file the user may not write is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    const int fd = CreateBeside(target, written);
    if (fd < 0) {
      written.clear();
      return false;
    }
    if (exists) {
      // The replacement keeps the old file's permissions, and its owner where we may give it.
      ::fchmod(fd, st.st_mode & 07777);
      if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
          ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give: the new file stays ours.
      }
    }
    file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file != nullptr;
  }

  // False when the buffered bytes could not be written out. A file that is to be kept is
  // on the disk before it replaces the old one, so a crash leaves one or the other.
  bool Close(bool keep = true) {
    if (png != nullptr || info != nullptr) png_destroy_animation_write_struct(&png, &info);
    if (file == nullptr) return true;
    bool closed = std::fflush(file) == 0;
    if (keep && !written.empty()) closed = ::fsync(::fileno(file)) == 0 && closed;
    closed = std::fclose(file) == 0 && closed;
    file = nullptr;
    return closed;
  }

  // Puts the finished file in the target's place. False when it failed; the target is
  // then as it was.
  bool Commit() {
    if (!Close()) return false;
    if (written.empty()) return true;
    if (::rename(written.c_str(), target.c_str()) != 0) return false;
    written.clear();
    return true;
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
  const std::int32_t CanvasWidth = job.scratch.Width();
  const std::int32_t CanvasHeight = job.scratch.Height();

  png_set_animation_compression_level(job.png, request.level);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(CanvasWidth),
               static_cast<png_uint_32>(CanvasHeight), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A refused play count leaves the control unset, and the first frame head refuses.
  png_set_acTL(job.png, job.info, static_cast<png_uint_32>(frames.size()),
               static_cast<png_uint_32>(request.loop));
  png_write_info(job.png, job.info);

  // The header accepted the canvas, which the scratch bitmap already holds at 4 bytes a pixel.
  job.pixels.resize(static_cast<std::size_t>(CanvasWidth) * CanvasHeight * 4);
  job.rows.assign(static_cast<std::size_t>(CanvasHeight), nullptr);
  if (request.progress.Started) request.progress.Started(static_cast<int>(frames.size()));

  for (std::size_t i = 0; i < frames.size(); ++i) {
    WriteFrame(job, *frames[i], CanvasWidth, CanvasHeight);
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
  if (!job.Open(path)) throw Exception(kCannotOpenOutput);
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (job.png == nullptr) throw Exception(kCannotCreateWriter);
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) throw Exception(kCannotCreateWriter);
  png_init_io(job.png, job.file);

  if (!WriteArmed(job, SaveRequest{frames, compressionLevel, loop, progress})) {
    throw Exception(kWriteFailed);
  }
  // The last bytes reach the disk only as the file closes; a save that lost them failed,
  // and so did one whose file could not take the old one's place.
  if (!job.Commit()) throw Exception(kWriteFailed);
}

namespace {

std::string BoxText(const QLineEdit* edit) { return edit->text().toLocal8Bit().toStdString(); }

}  // namespace

void TFMain::BSaveClick() {
  if (LVImageList->Count() == 0) return;
  if (!SaveDialog1->Execute()) return;
  TBusy busy;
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
