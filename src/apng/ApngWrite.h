#pragma once
// Animated PNG writing on top of the system libpng, whose writer has no animation chunks.
//
// A write structure used for an animation goes through these calls, after png_set_IHDR:
//   png_set_animation_compression_level, png_set_acTL, png_write_info,
//   per frame png_write_frame_head, png_write_frame_image, png_write_frame_tail,
//   png_write_end, and png_destroy_animation_write_struct in place of
//   png_destroy_write_struct (the animation state lives beside the structure).
// Every refusal below is a png_error on the write structure, so it returns through the
// caller's png_jmpbuf like any other libpng error. None of these functions throws.
//
// The first frame's rows go through the structure's own compressor into IDAT; every
// later frame is compressed by a second write structure of its own, whose image data is
// moved into fdAT chunks as it comes out. So each frame is one zlib stream at the level
// set here, with the row filters libpng picks.

#include <png.h>

// Sets the zlib level of every frame's image data: -1 (zlib's default) to 9. Any other
// level is refused.
void png_set_animation_compression_level(png_structp png_ptr, int level);

// Announces num_frames frames, played num_plays times (0: without end); png_write_info
// then writes the acTL chunk right after IHDR. Answers 1 when set; answers 0 and sets
// nothing for no frames, for either count above 2^31 - 1, or when it was already set,
// and then the first frame head is refused.
png_uint_32 png_set_acTL(png_structp png_ptr, png_infop info_ptr, png_uint_32 num_frames,
                         png_uint_32 num_plays);

// Starts the next frame and writes its fcTL. Refused: no animation control, more frames
// than announced, a frame still open, no row table, a width or height of 0, a frame that
// does not lie inside the canvas of png_set_IHDR, a first frame that is not the whole
// canvas at (0, 0), a dispose_op above 2 or a blend_op above 1.
void png_write_frame_head(png_structp png_ptr, png_infop info_ptr, png_bytepp row_pointers,
                          png_uint_32 width, png_uint_32 height, png_uint_32 x_offset,
                          png_uint_32 y_offset, png_uint_16 delay_num, png_uint_16 delay_den,
                          png_byte dispose_op, png_byte blend_op);

// Writes the open frame's rows (its height of them, each of its width in the header's
// pixel format) and finishes its zlib stream. Refused without an open frame, or twice.
void png_write_frame_image(png_structp png_ptr, png_bytepp row_pointers);

// Counts the open frame as written. Refused when its image was not written.
void png_write_frame_tail(png_structp png_ptr, png_infop info_ptr);

// Releases the animation state and both structures; the handles become null. Safe on
// null handles and after any error.
void png_destroy_animation_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr);
