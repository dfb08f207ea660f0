// Encoders over libpng and libjpeg for the forms stb_image_write cannot make (16 bits, interlacing,
// progressive scans, CMYK) and for huge images made row by row without holding them.
#include <png.h>

#include <jpeglib.h>
#include <cstdio>

#include <cstring>
#include <stdexcept>

#include "avatars/test_images.hpp"

namespace qov::test {
namespace {

// The io pointer is the string that encode_png_rows registered with png_set_write_fn.
void png_append(png_structp png, png_bytep data, std::size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Nothing is buffered here, but the function must exist: given a null flush callback, libpng falls
// back to its own, which treats the io pointer as a FILE.
void png_flush(png_structp) {}
// libpng requires that its error callback does not return; throwing meets that and carries the
// message to the caller.
[[noreturn]] void png_fail(png_structp, png_const_charp what) {
  throw std::runtime_error(what);
}

}  // namespace

std::string encode_png_rows(const PngForm& form,
                            const std::function<void(std::uint32_t, std::uint8_t*)>& fill) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, png_flush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, form.width, form.height, form.depth, form.color_type,
               form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (form.color_type == PNG_COLOR_TYPE_PALETTE) {
    // 16 greys; entries 0 and 1 are transparent and half transparent.
    png_color colors[16];
    // Steps of 17 spread the 16 entries over the full range: index 15 gives 15 * 17 = 255.
    for (int i = 0; i < 16; ++i)
      colors[i] = {static_cast<png_byte>(i * 17), static_cast<png_byte>(i * 17),
                   static_cast<png_byte>(i * 17)};
    png_set_PLTE(png, info, colors, 16);
    // Palette entries beyond the listed alphas count as opaque, so two values are enough.
    png_byte alpha[2] = {0, 128};
    png_set_tRNS(png, info, alpha, 2, nullptr);
  }
  // The header, palette and transparency must be set before this call writes them, and the rows
  // can only follow it.
  png_write_info(png, info);
  // Adam7 gives 7 passes. libpng takes full-width rows in each pass and picks the pixels it needs,
  // so fill must produce the same row for the same y each time.
  const int passes = form.interlaced ? png_set_interlace_handling(png) : 1;
  // The size follows from width, channels and depth: 2 RGBA pixels of 16 bits take 2 * 4 * 2 = 16
  // bytes.
  std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < form.height; ++y) {
      fill(y, row.data());
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string encode_jpeg_rows(const JpegForm& form,
                             const std::function<void(std::uint32_t, std::uint8_t*)>& fill) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and grows the memory itself; pointer and size are final
  // only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = form.width;
  cinfo.image_height = form.height;
  cinfo.input_components = form.components;
  // Must be set before jpeg_set_defaults, which derives the file's colour space from it.
  cinfo.in_color_space = form.components == 1 ? JCS_GRAYSCALE : form.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (form.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t{form.width} * form.components);
  // jpeg_write_scanlines advances next_scanline, so it serves as the loop counter.
  while (cinfo.next_scanline < cinfo.image_height) {
    fill(cinfo.next_scanline, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  // libjpeg obtained this buffer with malloc and leaves it to the caller, so it is freed once
  // copied.
  std::free(buffer);
  return out;
}

std::string crafted_huffman_jpeg() {
  auto segment = [](std::uint8_t marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker. The AC table body has 1 + 16 +
    // 2040 = 2057 bytes, so 2059 is written, as 0x08 0x0b.
    const std::size_t len = body.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(len >> 8),
                       static_cast<char>(len & 0xff)} +
           body;
  };
  std::string out = "\xff\xd8";
  out += segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));          // one flat quantiser
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  out += segment(0xc0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));  // 16 x 16, grey
  out += segment(
      0xc4, std::string("\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00", 17) +
                std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12));  // the usual DC table
  // AC table 0: 255 codes of each length 9 to 16. The lengths are a valid prefix code, but 2040
  // symbols do not fit a table of 256.
  std::string ac("\x10", 1);
  // Lengths 1 to 8 get no codes. The others use 255 * 255 / 65536 of the code space, just under 1,
  // which is why the prefix code is valid.
  ac += std::string(8, '\0') + std::string(8, '\xff');
  for (int i = 0; i < 8 * 255; ++i) ac += static_cast<char>((i * 7 + 1) & 0xff);
  out += segment(0xc4, ac);
  out += segment(0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6));
  // 0xfe is mostly one bits, yet avoids 0xff, which would begin a marker inside the data.
  out += std::string(64, '\xfe');  // entropy-coded data that reaches the long codes
  out += "\xff\xd9";
  return out;
}

}  // namespace qov::test
