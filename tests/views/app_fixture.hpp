#pragma once
// A signed-in application state with a group chat, a personal dialog and a few messages, for the tests
// of the screens of App.
#include "app/app.hpp"

namespace qov::views::test {

inline Chat make_chat(std::string id, std::string title, std::string kind, std::uint32_t unread = 0) {
  Chat c;
  c.dialog_id = std::move(id);
  c.title = std::move(title);
  c.kind = std::move(kind);
  c.color = "#2E9E6B";
  c.unread = unread;
  return c;
}

inline ChatMessage make_message(std::int64_t id, std::int64_t author, std::string name, std::string text,
                                std::string dialog = "chat7") {
  ChatMessage m;
  m.id = id;
  m.dialog_id = std::move(dialog);
  m.author_id = author;
  m.author_name = std::move(name);
  m.text = std::move(text);
  m.date = 1797661800000 + id * 60'000;
  return m;
}

// Anna (id 1) signed in, the group chat "chat7" open.
inline App group_chat_app() {
  App app;
  app.own_user = User{1, "Анна Смирнова", "", "", "", ""};
  app.login_state = login::Idle{};
  app.session_stamp = SessionStamp{"8f14e45f-ceea-4e7a-9b0c-2f3c1d5e6a7b", 1};
  app.chats = {make_chat("5", "Мария Кузнецова", "user", 2), make_chat("chat7", "Проект Альфа", "chat"),
               make_chat("9", "Борис Петров", "user")};
  app.open_dialog_id = "chat7";
  app.messages = {make_message(10, 2, "Мария Кузнецова", "Доброе утро! Созвон в 11?"),
                  make_message(11, 1, "Анна Смирнова", "Да, подключусь."),
                  make_message(12, 3, "Борис Петров", "Я тоже буду.")};
  app.readers = {{2, "Мария Кузнецова", 12}, {3, "", 12}, {1, "Анна Смирнова", 12}};
  app.now_ms = 1797661800000 + 3'600'000;
  return app;
}

// The information of "chat7" of `group_chat_app`, owned by Anna; rights and counts are the test's.
inline ChatInfo group_chat_info(std::uint32_t member_count) {
  ChatInfo info;
  info.dialog_id = "chat7";
  info.chat_id = 7;
  info.title = "Проект Альфа";
  info.kind = "chat";
  info.portal_type = "chat";
  info.role = "owner";
  info.owner_id = 1;
  info.member_count = member_count;
  return info;
}

}  // namespace qov::views::test
