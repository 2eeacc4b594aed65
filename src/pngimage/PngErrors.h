#pragma once
// The codec's failures: sixteen exception classes, each straight from Exception, and the
// string table their messages come from.

#include <string>

#include "platform/Exception.h"

#define TOLLIVEX_PNG_EXCEPTION(name)   \
  class name : public Exception {      \
   public:                             \
    using Exception::Exception;        \
  }

TOLLIVEX_PNG_EXCEPTION(EPNGOutMemory);
TOLLIVEX_PNG_EXCEPTION(EPngError);
TOLLIVEX_PNG_EXCEPTION(EPngUnexpectedEnd);
TOLLIVEX_PNG_EXCEPTION(EPngInvalidCRC);
TOLLIVEX_PNG_EXCEPTION(EPngInvalidIHDR);
TOLLIVEX_PNG_EXCEPTION(EPNGMissingMultipleIDAT);
TOLLIVEX_PNG_EXCEPTION(EPNGZLIBError);
TOLLIVEX_PNG_EXCEPTION(EPNGInvalidPalette);
TOLLIVEX_PNG_EXCEPTION(EPNGInvalidFileHeader);
TOLLIVEX_PNG_EXCEPTION(EPNGIHDRNotFirst);
TOLLIVEX_PNG_EXCEPTION(EPNGSizeExceeds);
TOLLIVEX_PNG_EXCEPTION(EPNGUnknownCriticalChunk);
TOLLIVEX_PNG_EXCEPTION(EPNGUnknownCompression);
TOLLIVEX_PNG_EXCEPTION(EPNGUnknownInterlace);
TOLLIVEX_PNG_EXCEPTION(EPNGNoImageData);
TOLLIVEX_PNG_EXCEPTION(EPNGHeaderNotPresent);

#undef TOLLIVEX_PNG_EXCEPTION

// String-table ids of the codec's messages.
enum TPngMessageId : int {
  kMsgNoHeader = 65264,
  kMsgInvalidIhdr = 65280,
  kMsgMissingMultipleIdat = 65281,
  kMsgZlibError = 65282,
  kMsgInvalidPalette = 65283,
  kMsgInvalidFileHeader = 65284,
  kMsgIhdrNotFirst = 65285,
  kMsgSizeExceeds = 65286,
  kMsgNoSuchPaletteEntry = 65287,
  kMsgUnknownCriticalChunk = 65288,
  kMsgUnknownCompression = 65289,
  kMsgUnknownInterlace = 65290,
  kMsgChunksNotCompatible = 65291,
  kMsgUnexpectedEnd = 65292,
  kMsgNoImageData = 65293,
  kMsgCannotResize = 65294,
  kMsgOutOfResources = 65295,
  kMsgInvalidCrc = 65311,
};

// The text of a string-table id; empty for an id the table does not hold.
const std::string& LoadCodecString(int id);

// zlib's result codes -6 to 2 as the messages name them.
extern const char* const ZlibResultTexts[9];
// The entry of a result code; empty outside -6..2.
std::string ZlibResultText(int code);

// Raises an E carrying `message` as it stands.
template <class E>
[[noreturn]] void RaiseCodecError(const std::string& message) {
  throw E(message);
}

// The usual raise site: the message of `id`.
template <class E>
[[noreturn]] void RaiseCodecMessage(int id) {
  RaiseCodecError<E>(LoadCodecString(id));
}
