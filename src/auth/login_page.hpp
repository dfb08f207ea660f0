#pragma once
// The small Russian status pages the sign-in callback server answers with.
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::string_view kLoginStatusOk = "200 OK";
inline constexpr std::string_view kLoginStatusBadRequest = "400 Bad Request";
inline constexpr std::string_view kLoginStatusNotFound = "404 Not Found";
inline constexpr std::string_view kLoginStatusMethodNotAllowed = "405 Method Not Allowed";

inline constexpr std::string_view kLoginHeadingUnreadable = "Некорректный запрос";
inline constexpr std::string_view kLoginHeadingMethod = "Метод не поддерживается";
inline constexpr std::string_view kLoginHeadingNotFound = "Не найдено";
inline constexpr std::string_view kLoginHeadingBadState = "Неверный state";
inline constexpr std::string_view kLoginParagraphBadState = "Запрос отклонён.";
inline constexpr std::string_view kLoginHeadingFailed = "Вход не выполнен";
inline constexpr std::string_view kLoginHeadingDone = "Вход выполнен";
inline constexpr std::string_view kLoginParagraphDone = "Можно закрыть эту вкладку и вернуться в Qov Zura.";

// "&", "<", ">", '"' and "'" become entities; everything else is kept.
std::string html_escape(std::string_view text);

// The whole HTTP reply: status line, headers, blank line, page. Heading and paragraph go in as they are.
std::string format_login_reply(std::string_view status_line, std::string_view heading,
                               std::string_view paragraph);

// The paragraph of the page shown when the portal reports an error; both parts are escaped here.
std::string login_failed_paragraph(std::string_view error, std::string_view description);

}  // namespace qov
