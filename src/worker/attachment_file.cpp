/*
 * Checks a picked local file and later uploads it as base64. inspect_attachment_file() records
 * size and modified time in an AttachedFile; upload_picked_file() compares the file with that
 * record, reads it, and confirms that dialog and session still match before sending. Failures come
 * back as text in std::expected.
 */
#include "worker/attachment_file.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <system_error>

#include "api/message_methods.hpp"
#include "config/file_io.hpp"
#include "util/utf8.hpp"
#include "worker/error_text.hpp"
#include "worker/file_io.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

// Expects the result of symlink_status(), where a link reports its own type and so fails this
// test.
bool is_plain_file(const fs::file_status& link_status) {
  return link_status.type() == fs::file_type::regular;
}

// The id alone is not enough: the generation stored for the open dialog must also still be
// current, and the state must not be read-only.
bool open_dialog_unchanged(const WorkerState& state, std::string_view dialog_id) {
  return state.open_dialog && *state.open_dialog == dialog_id &&
         state.generation.is_current(state.open_generation) && !state.read_only;
}

}  // namespace

std::expected<AttachedFile, std::string> inspect_attachment_file(const fs::path& path) {
  const fs::path leaf = path.filename();
  const std::string name = path_to_utf8(leaf);
  // Runs before the disk is touched. A path that ends in a separator has an empty leaf and is
  // refused here too.
  if (leaf.empty() || name.empty() || !utf8_valid(name) || leaf == "." || leaf == "..")
    return std::unexpected(std::string(kBadFileNameText));
  std::error_code ec;
  // The link itself is looked at: a link is refused, whatever it points to.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return std::unexpected(fmt::format("{}: файл недоступен", name));
  if (!is_plain_file(status)) return std::unexpected(fmt::format("{}: нужен обычный файл", name));
  // file_size() follows links, so it is called only after the check above has ruled a link out.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: файл недоступен", name));
  if (size == 0) return std::unexpected(fmt::format("{}: пустой файл", name));
  // A file of exactly kMaxAttachmentBytes still passes.
  if (size > kMaxAttachmentBytes) return std::unexpected(fmt::format("{}: больше 25 МБ", name));
  const fs::file_time_type modified = fs::last_write_time(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: файл недоступен", name));
  return AttachedFile{path, name, static_cast<std::uint64_t>(size), modified};
}

// The length reported by sodium includes a closing NUL: 3 bytes need 4 characters plus 1, so 5.
// The buffer must have room for the NUL while encoding, and the resize then drops it.
std::string encode_base64(std::string_view bytes) {
  const std::size_t with_nul = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(with_nul, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(with_nul - 1);
  return out;
}

std::expected<void, std::string> upload_picked_file(WorkerState& state, std::string_view dialog_id,
                                                    const AttachedFile& file,
                                                    const std::optional<UploadContext>& context) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file.path, ec);
  if (ec || !fs::exists(status)) return std::unexpected(std::string(kFileUnavailableText));
  // Anything but a regular file skips the size call and goes on to the comparison below, which
  // reports it as changed.
  const std::uintmax_t size = is_plain_file(status) ? fs::file_size(file.path, ec) : 0;
  if (ec) return std::unexpected(std::string(kFileUnavailableText));
  const fs::file_time_type modified = fs::last_write_time(file.path, ec);
  if (ec) return std::unexpected(std::string(kFileUnavailableText));
  // A record without a modified time counts as changed, since there is nothing to compare with.
  if (!is_plain_file(status) || size != file.size || !file.modified || modified != *file.modified)
    return std::unexpected(std::string(kFileChangedText));

  // The expected size and time go along with the path, and a change reported by the reader gets
  // the same text as one found above.
  auto bytes = read_attachment_bytes(file.path, file.size, modified);
  if (!bytes) {
    switch (bytes.error()) {
      case AttachmentReadFault::Metadata:
        return std::unexpected(std::string(kFileUnavailableText));
      case AttachmentReadFault::Changed:
        return std::unexpected(std::string(kFileChangedText));
      case AttachmentReadFault::Open:
        return std::unexpected(std::string(kFileNoAccessText));
      case AttachmentReadFault::Read:
        return std::unexpected(std::string(kFileReadErrorText));
    }
  }
  std::string content = encode_base64(*bytes);
  // clear() alone would keep the capacity. The raw bytes are given up before the request because
  // the base64 text, about a third larger, is now in memory as well.
  bytes->clear();
  bytes->shrink_to_fit();

  // Reading a large file takes a while; the user may have moved on meanwhile.
  if (!open_dialog_unchanged(state, dialog_id)) return std::unexpected(std::string(kDialogChangedText));
  // A context adds stricter conditions: no lock mode, the same dialog generation, and the same
  // signed-in user with a positive id. Both branches return when there is no session, which the
  // dereference below depends on.
  if (context) {
    if (state.lock_mode || state.open_generation != context->generation || context->user_id <= 0 ||
        !state.session || state.session->own_user.id != context->user_id)
      return std::unexpected(std::string(kDialogChangedText));
  } else if (!state.session) {
    return std::unexpected(std::string(kSignInRequiredText));
  }

  auto sent = upload_file(*state.session->client, dialog_id, file.name, content, "");
  if (sent) return {};
  ApiError error = std::move(sent.error());
  switch (error.kind) {
    case ApiError::Kind::LoginRequired:
      // error is moved away here, so this branch must not read it afterwards.
      handle_worker_error(state, "загрузка файла", WorkerError::api(std::move(error)));
      return std::unexpected(std::string(kSignInRequiredText));
    // A reply that could not be read (a proxy's error page, a cut body) says no more than a lost one.
    case ApiError::Kind::Http:
    case ApiError::Kind::Network:
    case ApiError::Kind::Format:
      // The server may have accepted the file before the reply was lost, so the outcome is
      // reported as unknown and not as a failure.
      return std::unexpected(std::string(kUploadUnknownText));
    default:
      return std::unexpected(api_error_text(error));
  }
}

}  // namespace qov
