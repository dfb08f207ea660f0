/*
 * Builds the fixed header and writes it with the samples as one file, treating a recording as
 * saved only once the stream has closed without error. Any earlier failure goes through one
 * cleanup path that removes the file and returns the system's error text.
 */
#include "media/wav_file.hpp"
#include "util/errno_text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qov {
namespace {

// Low byte first, as WAV requires: 0x1234 is stored as 34 12. Shifting gives the same result on
// any host byte order.
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t saturate32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Some failing calls leave errno at 0; EIO then stands in, so the text never describes a success.
std::string os_error_text(int err) {
  return errno_text(err != 0 ? err : EIO);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint64_t data_length) {
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36: 96 000
  // sample bytes give 96 036. The guard stops the 64-bit sum from wrapping to a small number
  // before saturation.
  std::uint64_t riff =
      data_length > std::numeric_limits<std::uint64_t>::max() - 36 ? data_length : data_length + 36;
  put_u32(&h[4], saturate32(riff));
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], 1);
  put_u32(&h[24], kCaptureSampleRate);
  put_u32(&h[28], kCaptureBytesPerSecond);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], saturate32(data_length));
  return h;
}

// 48 000 bytes are 500 ms; a fraction of a millisecond is cut off.
std::uint64_t capture_duration_ms(std::uint64_t sample_bytes) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(sample_bytes, std::uint64_t{1000}, &product))
    product = std::numeric_limits<std::uint64_t>::max();
  return product / kCaptureBytesPerSecond;
}

std::string recording_file_name(std::uint64_t seq) {
  return fmt::format("audio-recording-{}.wav", seq);
}

std::expected<WrittenRecording, std::string> write_recording(const std::filesystem::path& folder,
                                                             std::uint64_t seq,
                                                             std::span<const std::uint8_t> samples) {
  WrittenRecording out{recording_file_name(seq), {}};
  out.path = folder / out.file_name;
  // The error number arrives by value, so closing and removing cannot change what is reported.
  auto fail = [&](std::FILE* f, int err) -> std::expected<WrittenRecording, std::string> {
    if (f) std::fclose(f);
    std::error_code ec;
    std::filesystem::remove(out.path, ec);
    return std::unexpected(os_error_text(err));
  };
  // Cleared so that an old error is not mistaken for the cause of this failure.
  errno = 0;
#ifdef _WIN32
  std::FILE* f = _wfopen(out.path.c_str(), L"wb");
#else
  // Private to the user whatever the umask: a recording is what was said in a chat.
  std::FILE* f = nullptr;
  if (int fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) {
    // The mode given to open() counts only for a newly created file; this also narrows an existing
    // one that is being replaced.
    if (::fchmod(fd, 0600) == 0) f = ::fdopen(fd, "wb");
    if (!f) {
      // close() may overwrite errno, so the original cause is kept across it.
      const int err = errno;
      ::close(fd);
      errno = err;
    }
  }
#endif
  if (!f) return fail(nullptr, errno);
  auto header = wav_header(samples.size());
  errno = 0;
  if (std::fwrite(header.data(), 1, header.size(), f) != header.size() ||
      (!samples.empty() && std::fwrite(samples.data(), 1, samples.size(), f) != samples.size()) ||
      std::fflush(f) != 0)
    return fail(f, errno);
  errno = 0;
  // The stream is gone even when fclose fails, so fail() gets a null pointer and does not close it
  // twice.
  if (std::fclose(f) != 0) return fail(nullptr, errno);
  return out;
}

}  // namespace qov
