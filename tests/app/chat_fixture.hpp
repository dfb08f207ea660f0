#pragma once
// A signed-in state with a chat list and a group chat whose information and members can be loaded:
// the own user Анна (7) owns "chat5"; Борис (8) and Вера (9) are members.
#include <string>
#include <vector>

#include "support/app_harness.hpp"

namespace qov::testing {

inline ChatInfo group_info(std::string title = "Команда") {
  ChatInfo i;
  i.dialog_id = "chat5";
  i.chat_id = 5;
  i.title = std::move(title);
  i.kind = "chat";
  i.portal_type = "chat";
  i.role = "owner";
  i.owner_id = 7;
  i.permissions = {{"manageUsersAdd", "member"}, {"manageUsersDelete", "manager"}, {"manageUi", "owner"}};
  i.can_post = true;
  i.read_only = false;
  return i;
}

inline ChatMember member(std::int64_t id, std::string name, std::string role = "member") {
  ChatMember m;
  m.user_id = id;
  m.name = std::move(name);
  m.role = std::move(role);
  return m;
}

inline std::vector<ChatMember> group_members() {
  return {member(7, "Анна", "owner"), member(8, "Борис"), member(9, "Вера")};
}

struct ChatHarness : AppHarness {
  ChatHarness() {
    start();
    sign_in(make_user(7, "Анна"));
    Chat personal = make_chat("15", 30);
    personal.kind = "user";
    Chat group = make_chat("chat5", 20);
    group.kind = "chat";
    group.title = "Команда";
    Chat other = make_chat("chat6", 10);
    other.kind = "chat";
    event(ev::ChatsLoaded{{personal, group, other}});
  }
  // Opens "chat5" and loads its information with the members (as the panel does).
  void open_group(std::vector<ChatMember> members = group_members(), ChatInfo info = group_info()) {
    open_dialog("chat5");
    step(msg::OpenChatInfo{});
    load_info(std::move(info), std::move(members));
  }
  void load_info(ChatInfo info, std::vector<ChatMember> members, std::optional<std::string> cursor = {}) {
    info.member_count = static_cast<std::uint32_t>(members.size());
    event(ev::ChatInfoLoaded{std::move(info), "chat5", std::move(members), std::move(cursor), std::nullopt});
  }
};

}  // namespace qov::testing
