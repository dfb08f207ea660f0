// PNG through libpng, row by row: 1-16 bits, grey, palette, RGB, with or without alpha or tRNS, plain
// or Adam7-interlaced; text and colour-profile chunks are skipped, gamma is not applied.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "util/image_rows.hpp"

namespace qov::image_rows {

namespace {

// Bounds what one ancillary chunk may allocate (libpng's own default is 8 MB).
constexpr png_alloc_size_t kChunkBytes = 1024 * 1024;

// Everything with a destructor lives here, outside the function that libpng may longjmp back into.
struct PngRun {
  std::string_view bytes;
  std::size_t read = 0;
  const Limits* limits = nullptr;
  Sink* sink = nullptr;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> wide;  // an interlaced pass's pixels spread over a full row
};

void read_bytes(png_structp png, png_bytep out, std::size_t n) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  if (run->bytes.size() - run->read < n) png_error(png, "truncated");
  std::memcpy(out, run->bytes.data() + run->read, n);
  run->read += n;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void to_rgba(png_structp png, png_infop info) {
  const int depth = png_get_bit_depth(png, info);
  const int color = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);  // only where there is no alpha
}

bool read_png(png_structp png, png_infop info, PngRun& run) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &run, read_bytes);
  png_set_user_limits(png, run.limits->max_side, run.limits->max_side);
  png_set_chunk_malloc_max(png, kChunkBytes);
  static const png_byte skipped[] = "iCCP\0tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 4);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!header_fits(width, height, *run.limits)) return false;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  to_rgba(png, info);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) return false;
  run.row.resize(std::size_t{width} * 4);
  if (!run.sink->start(width, height, width, height)) return false;
  if (!interlaced) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, run.row.data(), nullptr);
      run.sink->row(y, run.row);
    }
    return true;
  }
  // Without libpng's interlace handling each pass comes as its own small image; spread over a zero
  // row, the passes' parts of a row add up in the sink to the whole row, with no full image held.
  run.wide.resize(run.row.size());
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 cols = PNG_PASS_COLS(width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
    if (cols == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, run.row.data(), nullptr);
      std::memset(run.wide.data(), 0, run.wide.size());
      for (png_uint_32 i = 0; i < cols; ++i)
        std::memcpy(&run.wide[std::size_t{PNG_COL_FROM_PASS_COL(i, pass)} * 4], &run.row[std::size_t{i} * 4],
                    4);
      run.sink->row(PNG_ROW_FROM_PASS_ROW(r, pass), run.wide);
    }
  }
  return true;
}

}  // namespace

bool decode_png(std::string_view bytes, const Limits& limits, Sink& sink) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngRun run;
  run.bytes = bytes;
  run.limits = &limits;
  run.sink = &sink;
  const bool ok = read_png(png, info, run);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace qov::image_rows
