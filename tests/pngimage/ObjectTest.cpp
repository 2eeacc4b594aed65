// The image object, its lists, the chunk-class registry and the codec's messages.

#include <gtest/gtest.h>

#include "PngTestSupport.h"
#include "platform/Graphic.h"
#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkRegistry.h"
#include "pngimage/ChunkText.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

namespace {

// Pins the state of an image before anything is loaded: sizes and row layout are zero instead of
// an error, while asking for the header chunk itself throws. The row variables start at -1 so that
// the zeros must have been written by the call.
TEST(PngObject, NewObjectIsBlankWithTheWriterDefaults) {
  auto image = TPNGObject::CreateEmpty();
  EXPECT_TRUE(image->IsBlank());
  EXPECT_FALSE(image->HasHeader());
  EXPECT_EQ(image->PictureWidth(), 0);
  EXPECT_EQ(image->PictureHeight(), 0);
  std::int32_t rowLength = -1, pixelBytes = -1;
  image->RowLayout(rowLength, pixelBytes);
  EXPECT_EQ(rowLength, 0);
  EXPECT_EQ(pixelBytes, 0);
  EXPECT_EQ(image->AllowedFilters, 2);
  EXPECT_EQ(image->DeflateLevel, 7);
  EXPECT_EQ(image->IdatLimit, 65535u);
  EXPECT_EQ(image->InterlaceKind, 0);
  EXPECT_EQ(image->CachedPalette, 0u);
  ExpectCodecError<EPNGHeaderNotPresent>([&] { image->HeaderChunk(); }, kMsgNoHeader);
  TMemoryStream out;
  // With no chunks to write, encoding does not fail; the stream holds just the PNG signature.
  image->EncodeStream(out);
  EXPECT_EQ(out.Data(), Signature());
}

// IsBlank goes false once chunks are present, but HasHeader needs the IHDR to come first. Here a
// tEXt precedes it, so the size reads as zero and HeaderChunk throws even though an IHDR is in the
// list.
TEST(PngObject, AListWithoutHeaderFirstIsNeitherBlankNorHeaded) {
  TPNGObject image;
  image.AppendChunk(std::make_unique<TChunktEXt>(&image));
  image.AppendChunk(std::make_unique<TChunkIHDR>(&image));
  EXPECT_FALSE(image.IsBlank());
  EXPECT_FALSE(image.HasHeader());
  EXPECT_EQ(image.PictureWidth(), 0);
  ExpectCodecError<EPNGHeaderNotPresent>([&] { image.HeaderChunk(); }, kMsgNoHeader);
}

TEST(PngObject, SizeCannotBeChanged) {
  TPNGObject image;
  ExpectCodecError<EPngError>([&] { image.SetDimensions(3, 3); }, kMsgCannotResize);
}

// A row takes its bits rounded up to bytes: ten 1-bit pixels need 2 bytes, five 2-bit pixels also
// 2, ten 16-bit RGB pixels 60. The pixel size never drops below 1 for a valid colour type, which
// is also the distance PNG filters use. Colour types 5 and 1 do not exist in PNG and give zero for
// both.
TEST(PngObject, RowLayoutByColourTypeAndDepth) {
  struct Case {
    std::uint8_t colour, depth;
    std::uint32_t width;
    std::int32_t rowLength, pixelBytes;
  };
  const Case cases[] = {
      {6, 8, 10, 40, 4}, {2, 16, 10, 60, 6}, {0, 16, 10, 20, 2}, {3, 1, 10, 2, 1},
      {0, 2, 5, 2, 1},   {4, 8, 3, 6, 2},    {5, 8, 10, 0, 0},   {1, 8, 10, 0, 0},
  };
  for (const auto& c : cases) {
    TPNGObject image;
    // The chunk moves into the image, and the returned pointer is used to fill in the header
    // fields directly, with no file parsed.
    auto* h = static_cast<TChunkIHDR*>(image.AppendChunk(std::make_unique<TChunkIHDR>(&image)));
    h->PixelsWide = c.width;
    h->ColourKind = c.colour;
    h->SampleDepth = c.depth;
    std::int32_t rowLength = -1, pixelBytes = -1;
    image.RowLayout(rowLength, pixelBytes);
    EXPECT_EQ(rowLength, c.rowLength) << int(c.colour) << "/" << int(c.depth);
    EXPECT_EQ(pixelBytes, c.pixelBytes) << int(c.colour) << "/" << int(c.depth);
  }
}

TEST(PngPointerList, OutOfRangeAndTakeOut) {
  TPNGPointerList list(nullptr);
  EXPECT_EQ(list.ItemAt(0), nullptr);
  int a = 0, b = 0, c = 0, absent = 0;
  list.PutItemAt(0, &a);  // outside: nothing
  EXPECT_EQ(list.ItemCount(), 0u);
  list.AppendItem(&a);
  list.AppendItem(&b);
  list.AppendItem(&a);
  list.AppendItem(&c);
  // A pointer that is not in the list gives null and leaves the count alone.
  EXPECT_EQ(list.TakeOutItem(&absent), nullptr);
  EXPECT_EQ(list.ItemCount(), 4u);
  // The last place holding the pointer goes, the rest move up.
  EXPECT_EQ(list.TakeOutItem(&a), &a);
  ASSERT_EQ(list.ItemCount(), 3u);
  EXPECT_EQ(list.ItemAt(0), &a);
  EXPECT_EQ(list.ItemAt(1), &b);
  EXPECT_EQ(list.ItemAt(2), &c);
  EXPECT_EQ(list.TakeOutItem(&c), &c);
  EXPECT_EQ(list.ItemCount(), 2u);
  EXPECT_EQ(list.ItemAt(2), nullptr);
  list.ChangeCount(0);
  EXPECT_EQ(list.ItemAt(0), nullptr);
}

// Checks the registry in its registration order, so adding, removing or reordering a class changes
// the expected text. The names are joined with a space after each, hence the one at the end.
TEST(ChunkRegistry, StartUpRegistersTheNineClassesAndTheFormat) {
  ASSERT_NE(ChunkClassRegistry, nullptr);
  std::string names;
  // An item is the address of a class pointer, not the class pointer itself, so it is dereferenced
  // twice.
  for (std::uint32_t i = 0; i < ChunkClassRegistry->ItemCount(); ++i)
    names += (*static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i)))->ChunkTypeName() + " ";
  EXPECT_EQ(names, "IEND IHDR IDAT PLTE gAMA tRNS tIME tEXt zTXt ");
  const TGraphicClass cls = TPicture::GraphicClassFor("PNG");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls()->ClassName(), "TPNGObject");
  bool described = false;
  for (const auto& f : TPicture::FileFormats())
    described |= f.Extension == "PNG" && f.Description == "Portable Network Graphics";
  EXPECT_TRUE(described);
}

// The registry is shared by the whole test program, so this test must put it back before it ends.
// Its checks are EXPECT and not ASSERT, because a failed ASSERT would return before
// RegisterPngFormat and leave later tests without classes.
TEST(ChunkRegistry, ShutDownUndoesStartUp) {
  UnregisterPngFormat();
  EXPECT_EQ(ChunkClassRegistry, nullptr);
  EXPECT_EQ(TPicture::GraphicClassFor("png"), nullptr);
  TPNGObject image;
  const std::uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
  // Without a registry even a well-known type falls back to the plain TChunk instead of failing.
  EXPECT_EQ(&NewChunkByName(&image, ihdr)->ChunkClass(), &TChunk::Class);
  RegisterPngFormat();
  EXPECT_EQ(&NewChunkByName(&image, ihdr)->ChunkClass(), &TChunkIHDR::Class);
}

// Case matters and all four bytes count: "ihdr" and "IHD" followed by a zero both fall back to
// TChunk. Classes are compared by address, since each has one Class object.
TEST(ChunkRegistry, NewChunkByNameComparesWholeTextsExactly) {
  struct Case {
    std::uint8_t type[4];
    const TChunkClass* cls;
  };
  const Case cases[] = {
      {{'I', 'H', 'D', 'R'}, &TChunkIHDR::Class}, {{'z', 'T', 'X', 't'}, &TChunkzTXt::Class},
      {{'t', 'E', 'X', 't'}, &TChunktEXt::Class}, {{'I', 'D', 'A', 'T'}, &TChunkIDAT::Class},
      {{'i', 'h', 'd', 'r'}, &TChunk::Class},     {{'a', 'b', 'C', 'd'}, &TChunk::Class},
      {{'I', 'H', 'D', 0}, &TChunk::Class},
  };
  TPNGObject image;
  for (const auto& c : cases) {
    auto chunk = NewChunkByName(&image, c.type);
    EXPECT_EQ(&chunk->ChunkClass(), c.cls) << ChunkTypeText(c.type);
    // The tag holds the bytes as they were given, even for a type with no class of its own, so an
    // unknown chunk keeps its identity.
    EXPECT_TRUE(std::equal(c.type, c.type + 4, chunk->TypeTag.begin()));
    EXPECT_EQ(chunk->OwnerImage, &image);
  }
  // A class's own type tag comes from its name.
  TChunkIEND end(&image);
  EXPECT_EQ(std::string(end.TypeTag.begin(), end.TypeTag.end()), "IEND");
  TChunk plain(&image);
  EXPECT_EQ(plain.TypeTag, (TChunkType{0, 0, 0, 0}));
}

TEST(CodecMessages, TwoLineTextsAndZlibResults) {
  EXPECT_EQ(LoadCodecString(kMsgIhdrNotFirst),
            "This \"Portable Network Graphics\" image is not supported or it might be "
            "invalid.\r\n(IHDR chunk is not the first)");
  EXPECT_EQ(LoadCodecString(kMsgZlibError),
            "Could not decompress the image because it contains invalid compressed "
            "data.\r\n Description: ");
  // The last character shows that the second line of the text was loaded whole.
  EXPECT_EQ(LoadCodecString(kMsgInvalidCrc).back(), ')');
  EXPECT_EQ(LoadCodecString(kMsgInvalidIhdr).back(), 'd');
  EXPECT_EQ(ZlibResultText(-6), "incompatible version (-6)");
  EXPECT_EQ(ZlibResultText(-3), "data error (-3)");
  EXPECT_EQ(ZlibResultText(2), "need dictionary (2)");
  // 3 is not a zlib result, so it gives no text, not even the number; an unknown message number
  // below likewise gives an empty string.
  EXPECT_EQ(ZlibResultText(3), "");
  EXPECT_EQ(LoadCodecString(1), "");
}

TEST(PngObject, DestroyingAfterAFailedLoadFreesThePartialList) {
  // Compared with a count taken beforehand rather than with zero, as other live objects may exist.
  // The inner scope makes the image's destructor run before the final check.
  const std::size_t before = GdiLiveObjectCount();
  {
    TPNGObject image;
    // Header read (with its picture), then a text chunk whose CRC fails.
    EXPECT_THROW(Decode(image, Png({Chunk("IHDR", IhdrBody(4, 4, 8, 6)),
                                    Chunk("tEXt", Bytes{'a', 0, 'b'}, 1)})),
                 EPngInvalidCRC);
    // The chunk that failed its CRC check is already in the list, so the destructor has to cope
    // with a chunk that was not fully loaded.
    EXPECT_EQ(ChunkTypes(image), "IHDR tEXt");
    EXPECT_GT(GdiLiveObjectCount(), before);
  }
  EXPECT_EQ(GdiLiveObjectCount(), before);
}

}  // namespace
