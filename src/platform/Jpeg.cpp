#include "platform/Jpeg.h"

// libjpeg's headers need the standard types declared first.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/Bitmap32.h"
#include "platform/SizeCheck.h"
#include "platform/Stream.h"

namespace {

// libjpeg reports errors through error_exit, which must not return. It jumps back to the
// one function that armed the jump; that function and every libjpeg call below it hold no
// C++ object with a destructor, so nothing is skipped.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a file cut short, extra bytes between markers) leave a usable picture; they
// are not printed.
void OutputMessage(j_common_ptr) {}

// Most frames' files are read in one go.
constexpr std::size_t kSourceBufferSize = 64 * 1024;

struct StreamSource {
  jpeg_source_mgr pub;
  TStream* stream;
  bool started;
  JOCTET buffer[kSourceBufferSize];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  std::int64_t got = 0;
  bool failed = false;
  // No exception may pass through libjpeg's frames; a failing stream becomes its read error.
  try {
    got = src->stream->Read(src->buffer, kSourceBufferSize);
  } catch (...) {
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  if (got <= 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // As libjpeg's own file source does: the picture ends here, filled in by the decoder.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  src->started = true;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  if (count <= 0) return;
  auto rest = static_cast<std::size_t>(count);
  while (rest > src->pub.bytes_in_buffer) {
    rest -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += rest;
  src->pub.bytes_in_buffer -= rest;
}

// A progressive file may repeat its scans without end, libjpeg only warning of it, and
// each scan walks the whole picture again: a few bytes a scan can keep the window busy for
// minutes. No encoder writes more than a few dozen.
constexpr int kMostScans = 500;

void WatchScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMostScans)
    ERREXIT4(cinfo, JERR_BAD_PROGRESSION, 0, 0, 0, 0);
}

struct JpegSession {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  StreamSource source;
  jpeg_progress_mgr progress;
  bool created = false;

  JpegSession() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&error, 0, sizeof error);
    // The buffer is filled before it is read.
    std::memset(&source, 0, offsetof(StreamSource, buffer));
    std::memset(&progress, 0, sizeof progress);
  }
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  ~JpegSession() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Adobe's CMYK files store the inks inverted, others as they are.
void CmykRowToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      const unsigned c = inverted ? cmyk[i] : 255u - cmyk[i];
      bgr[2 - i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
  }
}

#ifdef JCS_EXTENSIONS
constexpr J_COLOR_SPACE kBgr = JCS_EXT_BGR;
#else
constexpr J_COLOR_SPACE kBgr = JCS_RGB;  // swapped into blue, green, red row by row
#endif

// True when a picture of this size and depth stays within what one buffer may take.
bool DibFits(std::int64_t width, std::int64_t height, int bits) {
  return ImageBytes((width * bits + 31) / 32 * 4, height, 1).has_value();
}

// Decodes the whole stream into `out`; false when libjpeg gave up, with its message number
// in the session. `scratch` and `out` belong to the caller so that no jump skips them.
bool Decode(JpegSession& s, TStream& stream, TBitmap& out, std::vector<JSAMPLE>& scratch,
            bool& grey) {
  jpeg_decompress_struct& cinfo = s.cinfo;
  cinfo.err = jpeg_std_error(&s.error.pub);
  s.error.pub.error_exit = ErrorExit;
  s.error.pub.output_message = OutputMessage;
  if (setjmp(s.error.jump)) return false;

  jpeg_create_decompress(&cinfo);
  s.created = true;
  // libjpeg asks for more than this only for pictures no frame could be; it then refuses
  // them instead of reaching for the machine's last memory.
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxImageBytes);

  s.source.stream = &stream;
  s.source.pub.init_source = InitSource;
  s.source.pub.fill_input_buffer = FillInputBuffer;
  s.source.pub.skip_input_data = SkipInputData;
  s.source.pub.resync_to_restart = jpeg_resync_to_restart;
  s.source.pub.term_source = TermSource;
  cinfo.src = &s.source.pub;
  s.progress.progress_monitor = WatchScans;
  cinfo.progress = &s.progress;

  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = TRUE;
  grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (grey) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
  } else {
    // CMYK and YCCK files come out as inks, which are turned into RGB below; colour files
    // come out in the bitmap's own byte order where the library offers it.
    cinfo.out_color_space = cmyk ? JCS_CMYK : kBgr;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const auto width = static_cast<int>(cinfo.output_width);
  const auto height = static_cast<int>(cinfo.output_height);
  // Sized before the decoder allocates anything of its own. A picture too large to hold is
  // libjpeg's out-of-memory error; one that fits but that no frame could take raises the
  // frame's own message, before libjpeg makes its buffers and before the picture is made.
  if (!DibFits(width, height, grey ? 8 : 24)) {
    s.error.pub.msg_code = JERR_OUT_OF_MEMORY;
    return false;
  }
  TBitmap32::CheckSize(width, height);
  try {
    // Every row is written below, its padding too.
    out.NewImageUncleared(width, height, grey ? pf8bit : pf24bit);
  } catch (const EOutOfResources&) {
    s.error.pub.msg_code = JERR_OUT_OF_MEMORY;
    return false;
  }
  if (cmyk) scratch.resize(static_cast<std::size_t>(width) * 4);

  jpeg_start_decompress(&cinfo);
  if (grey) {
    for (int i = 0; i < cinfo.actual_number_of_colors && i < 256; ++i) {
      const JSAMPLE v = cinfo.colormap[0][i];
      out.Colors()[static_cast<std::size_t>(i)] = TRGBQuad{v, v, v, 0};
    }
  }
  const std::size_t used = static_cast<std::size_t>(width) * (grey ? 1 : 3);
  const std::size_t padding = out.BytesPerScanLine() - used;
  while (cinfo.output_scanline < cinfo.output_height) {
    // As many rows a call as libjpeg gives at once, straight into the picture; ink rows
    // one at a time through the scratch row.
    JSAMPROW rows[16];
    const int first = static_cast<int>(cinfo.output_scanline);
    const int asked = cmyk ? 1 : std::min(16, height - first);
    for (int i = 0; i < asked; ++i) rows[i] = cmyk ? scratch.data() : out.ScanLine(first + i);
    const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(asked)));
    for (int i = 0; i < got; ++i) {
      std::uint8_t* row = out.ScanLine(first + i);
      if (cmyk) {
        CmykRowToBgr(scratch.data(), row, cinfo.output_width, cinfo.saw_Adobe_marker);
      } else if (!grey && kBgr == JCS_RGB) {
        for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
      }
      if (padding != 0) std::memset(row + used, 0, padding);
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  auto session = std::make_unique<JpegSession>();
  TBitmap fresh;
  std::vector<JSAMPLE> scratch;
  bool grey = false;
  bool decoded = false;
  int code = JERR_OUT_OF_MEMORY;  // what a picture too large to hold ends in
  try {
    decoded = Decode(*session, stream, fresh, scratch, grey);
    if (!decoded) code = session->error.pub.msg_code;
  } catch (const std::bad_alloc&) {
  }
  if (!decoded) throw EJPEG("JPEG error #" + std::to_string(code));
  bitmap_ = std::move(fresh);
  grayscale_ = grey;
}
