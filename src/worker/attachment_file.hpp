#pragma once
// Checking a picked file and uploading one checked file to the open dialog.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "worker/attached_file.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::uint64_t kMaxAttachmentBytes = 26'214'400;  // 25 MiB

inline constexpr std::string_view kBadFileNameText = "Некорректное имя файла";
inline constexpr std::string_view kUploadRefusedText = "Отправка недоступна";
inline constexpr std::string_view kFileUnavailableText = "Файл недоступен";
inline constexpr std::string_view kFileChangedText = "Файл изменился. Выберите его заново";
inline constexpr std::string_view kFileNoAccessText = "Нет доступа к файлу";
inline constexpr std::string_view kFileReadErrorText = "Ошибка чтения файла";
inline constexpr std::string_view kDialogChangedText = "Диалог изменился";
inline constexpr std::string_view kSignInRequiredText = "Требуется вход";
inline constexpr std::string_view kUploadUnknownText = "Статус неизвестен. Проверьте чат перед повтором";

// Only a regular file is accepted: a link is refused, and a FIFO or device would block the reader.
std::expected<AttachedFile, std::string> inspect_attachment_file(const std::filesystem::path& path);

// What an attachment upload was started for; voice notes upload without one.
struct UploadContext {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t user_id = 0;
};

// Re-checks the file, reads and encodes it, checks the worker state again and uploads it. The
// portal call is never repeated: an unknown outcome says so.
std::expected<void, std::string> upload_picked_file(WorkerState& state, std::string_view dialog_id,
                                                    const AttachedFile& file,
                                                    const std::optional<UploadContext>& context);

// Standard Base64 with padding.
std::string encode_base64(std::string_view bytes);

}  // namespace qov
