/*
 * Turns numeric codes into the text that the codec's exceptions carry. Message ids are looked up
 * in a map built once, while zlib result codes index a fixed array. Unknown codes of either kind
 * give an empty string instead of failing, so a raise site still throws its intended exception,
 * only without text. For a zlib failure the writer joins both: the kMsgZlibError message followed
 * by the result's text.
 */
#include "pngimage/PngErrors.h"

#include <map>

namespace {

// The map is a function-local static, built on the first call and shared by later ones, so lookups
// do not depend on the initialisation order of other globals. Every id in TPngMessageId has an
// entry; a new id needs one here too, or its message comes out empty.
const std::map<int, std::string>& StringTable() {
  // The kMsgZlibError text deliberately ends in "Description: " with its trailing space, because
  // the zlib result text is appended directly to it.
  static const std::map<int, std::string> table = {
      {kMsgNoHeader,
       "This operation is not valid because the current image contains no valid header."},
      {kMsgInvalidIhdr,
       "The \"Portable Network Graphics\" image could not be loaded because one of its main "
       "piece of data (ihdr) might be corrupted"},
      {kMsgMissingMultipleIdat,
       "This \"Portable Network Graphics\" image is invalid because it has missing image "
       "parts."},
      {kMsgZlibError,
       "Could not decompress the image because it contains invalid compressed data.\r\n"
       " Description: "},
      {kMsgInvalidPalette, "The \"Portable Network Graphics\" image contains an invalid palette."},
      {kMsgInvalidFileHeader,
       "The file being readed is not a valid \"Portable Network Graphics\" image because it "
       "contains an invalid header. This file may be corruped, try obtaining it again."},
      {kMsgIhdrNotFirst,
       "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
       "(IHDR chunk is not the first)"},
      {kMsgSizeExceeds,
       "This \"Portable Network Graphics\" image is not supported because either it's width "
       "or height exceeds the maximum size, which is 65535 pixels length."},
      {kMsgNoSuchPaletteEntry, "There is no such palette entry."},
      {kMsgUnknownCriticalChunk,
       "This \"Portable Network Graphics\" image contains an unknown critical part which could "
       "not be decoded."},
      {kMsgUnknownCompression,
       "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
       "which could not be decoded."},
      {kMsgUnknownInterlace,
       "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could "
       "not be decoded."},
      {kMsgChunksNotCompatible, "The chunks must be compatible to be assigned."},
      {kMsgUnexpectedEnd,
       "This \"Portable Network Graphics\" image is invalid because the decoder found an "
       "unexpected end of the file."},
      {kMsgNoImageData, "This \"Portable Network Graphics\" image contains no data."},
      {kMsgCannotResize,
       "The \"Portable Network Graphics\" image can not be resize by changing width and height "
       "properties. Try assigning the image from a bitmap."},
      {kMsgOutOfResources,
       "Some operation could not be performed because the system is out of resources. Close "
       "some windows and try again."},
      {kMsgInvalidCrc,
       "This \"Portable Network Graphics\" image is not valid because it contains invalid "
       "pieces of data (crc error)"},
  };
  return table;
}

}  // namespace

const std::string& LoadCodecString(int id) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string none;
  const auto& table = StringTable();
  const auto it = table.find(id);
  return it == table.end() ? none : it->second;
}

// Ordered by ascending code, with code -6 at index 0; ZlibResultText relies on this order.
const char* const ZlibResultTexts[9] = {
    "incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
    "data error (-3)",           "stream error (-2)", "file error (-1)",
    "(0)",                       "stream end (1)",    "need dictionary (2)",
};

std::string ZlibResultText(int code) {
  // Keeps the index within 0 to 8. Code -3 reads element 3, "data error (-3)", and code 2 reads
  // the last, element 8.
  if (code < -6 || code > 2) return {};
  return ZlibResultTexts[code + 6];
}
