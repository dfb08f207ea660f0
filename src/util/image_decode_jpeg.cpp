// JPEG through libjpeg-turbo, scanline by scanline and at the smallest eighth-scale that still covers
// the wanted size: baseline, progressive and arithmetic-coded; grey, YCbCr, RGB, CMYK and YCCK. Its
// large buffers (a progressive image's coefficients) are capped, and so is the number of scans.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "util/image_decode.hpp"
#include "util/image_rows.hpp"

namespace qov::image_rows {

namespace {

// A progressive 4:2:0 image of about 21 megapixels fits; a larger one is refused, not swapped to disk.
constexpr long kJpegMemoryBytes = 64L * 1024 * 1024;
// Real encoders write a dozen scans; thousands of tiny scans would each walk the whole image.
constexpr int kMaxScans = 100;

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}

// Warnings are not printed; a premature end is a failure at once, rather than the rest of a large
// image decoded from the grey the library would fill in.
void on_message(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) on_error(c);
}

void on_progress(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) on_error(c);
}

// Everything with a destructor lives here, outside the function that the library may longjmp back into.
struct JpegRun {
  std::string_view bytes;
  const Limits* limits = nullptr;
  Sink* sink = nullptr;
  jpeg_progress_mgr* progress = nullptr;
  std::vector<std::uint8_t> row;
};

// Adobe's CMYK is stored inverted, which is what almost every CMYK JPEG is.
void cmyk_to_rgba(std::vector<std::uint8_t>& row, bool inverted) {
  for (std::size_t i = 0; i + 3 < row.size(); i += 4) {
    unsigned k = row[i + 3];
    if (!inverted) k = 255 - k;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? row[i + c] : 255u - row[i + c];
      row[i + c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
    row[i + 3] = 255;
  }
}

void choose_scale(jpeg_decompress_struct& cinfo, std::uint32_t box) {
  const auto [want_w, want_h] = fit_into_box(cinfo.image_width, cinfo.image_height, box);
  cinfo.scale_denom = 8;
  for (unsigned num = 1; num <= 8; ++num) {
    cinfo.scale_num = num;
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width >= want_w && cinfo.output_height >= want_h) return;
  }
}

bool read_jpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, JpegRun& run) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemoryBytes;
  cinfo.progress = run.progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(run.bytes.data()),
               static_cast<unsigned long>(run.bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const std::uint32_t width = cinfo.image_width;
  const std::uint32_t height = cinfo.image_height;
  if (!header_fits(width, height, *run.limits)) return false;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  choose_scale(cinfo, run.limits->box);
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4 || cinfo.output_width == 0 || cinfo.output_height == 0) return false;
  run.row.resize(std::size_t{cinfo.output_width} * 4);
  if (!run.sink->start(width, height, cinfo.output_width, cinfo.output_height)) return false;
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::uint32_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {run.row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return false;
    if (cmyk) cmyk_to_rgba(run.row, cinfo.saw_Adobe_marker);
    run.sink->row(y, run.row);
  }
  return true;
}

}  // namespace

bool decode_jpeg(std::string_view bytes, const Limits& limits, Sink& sink) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = on_error;
  errors.mgr.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  JpegRun run;
  run.bytes = bytes;
  run.limits = &limits;
  run.sink = &sink;
  run.progress = &progress;
  const bool ok = read_jpeg(cinfo, errors, run);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace qov::image_rows
