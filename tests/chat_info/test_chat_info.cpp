/*
 * Checks how chat information is put together from portal replies and a cached chat. The readers
 * turn JSON into permission maps and a DialogInfo and tolerate wrong types. build_chat_info merges
 * a dialog reply, an optional chat reply and an optional cached chat, while chat_info_from_dialog
 * starts from a DialogInfo that has already been read. What the tests mainly fix is which source
 * wins for a field, what counts as missing, and how the role, permissions and restrictions lead to
 * can_post and read_only.
 */
#include <gtest/gtest.h>

#include "chat_info/chat_info.hpp"
#include "chat_info/dialog_info.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// The default chat_id of 0 stands for an unknown id, so tests of the fallback pass their own, such
// as 44.
Chat cached_chat(std::string title, bool muted = false, bool pinned = false, std::int64_t chat_id = 0) {
  Chat c;
  c.dialog_id = "chat9";
  c.title = std::move(title);
  c.muted = muted;
  c.pinned = pinned;
  c.chat_id = chat_id;
  return c;
}

TEST(PermissionRoleRank, TrimsAndFoldsAsciiCaseOnly) {
  // An empty or unknown role ranks as member, 1, and only none falls below guest. Trimming also
  // covers Unicode spaces such as U+00A0 and U+3000, while letters outside ASCII are left alone,
  // so a word starting with U+00D0 stays unknown.
  struct Case {
    const char* role;
    std::int32_t rank;
  } cases[] = {{"", 1},          {"   ", 1},    {"none", -1},   {" NONE\t", -1},
               {"guest", 0},     {"member", 1}, {"manager", 2}, {"Manager", 2},
               {"owner", 3},     {"ADMIN", 3},  {"5", 1},       {"\u00a0owner\u3000", 3},
               {"\u00d0wner", 1}};
  for (const auto& c : cases) EXPECT_EQ(permission_role_rank(c.role), c.rank) << '"' << c.role << '"';
}

TEST(ComputeCanPost, RestrictionsFirstThenRequiredRoleAgainstOwnRole) {
  // A send restriction of false refuses at once, even an owner. Otherwise the rank of the own role
  // must reach the required one: guest 0 against member 1 fails, manager 2 against manager 2
  // passes, and an own role of none, -1, fails even against guest. A required none refuses
  // everybody, although its rank alone would let an owner through. With no posting entry at all,
  // posting is allowed.
  struct Case {
    const char* role;
    PermissionMap permissions;
    RestrictionMap restrictions;
    bool can_post;
  } cases[] = {
      {"member", {{"canPost", "manager"}}, {}, false},
      {"manager", {{"canPost", "manager"}}, {}, true},
      {"", {{"canPost", "member"}}, {}, true},
      {"guest", {{"canPost", "member"}}, {}, false},
      {"owner", {{"canPost", "NONE"}}, {}, false},
      {"owner", {{"canPost", "none"}}, {}, false},
      {"owner", {{"canPost", "manager"}}, {{"send", false}}, false},
      {"member", {}, {{"send", true}}, true},
      {"member", {}, {{"send", false}}, false},
      {"guest", {{"manageUi", "owner"}}, {}, true},
      {"guest", {{"can_post", "member"}}, {}, false},
      // camelCase wins over snake_case
      {"member", {{"canPost", "member"}, {"can_post", "owner"}}, {}, true},
      {"none", {{"canPost", "guest"}}, {}, false},
      {"member", {{"canPost", "5"}}, {}, true},
  };
  for (const auto& c : cases) {
    // An empty map has no first entry, so begin() is dereferenced for the message only when there
    // is one.
    EXPECT_EQ(compute_can_post(c.role, c.permissions, c.restrictions), c.can_post)
        << c.role << " " << (c.permissions.empty() ? "" : c.permissions.begin()->second);
  }
}

TEST(ReadPermissionMap, KeepsTextsAndIntegersOnly) {
  // Integers become decimal text. Fractions, booleans, null and containers are dropped, and so is
  // h, which is 2^64 - 1 and does not fit a signed 64-bit integer.
  EXPECT_EQ(read_permission_map(j(R"({"canPost":"member","manageUi":5,"a":1.5,"b":true,"c":null,
                                      "d":[],"e":{},"f":-7,"g":"","h":18446744073709551615})")),
            (PermissionMap{{"canPost", "member"}, {"manageUi", "5"}, {"f", "-7"}, {"g", ""}}));
  // Anything but an object gives an empty map.
  EXPECT_TRUE(read_permission_map(j(R"(["canPost"])")).empty());
  EXPECT_TRUE(read_permission_map(nullptr).empty());
}

TEST(BuildChatInfo, TypeComesFromTheFirstSourceAndOnlyExactPersonalNamesFold) {
  // Here q is the dialog reply and r the chat reply, with nullptr for none. A type in q that is
  // not empty wins over r, and chat is the last resort. Only the exact lowercase private becomes
  // user in kind; portal_type keeps the text as received.
  struct Case {
    const char* q;
    const char* r;
    const char* kind;
    const char* portal_type;
  } cases[] = {
      {R"({})", R"({"chat":{"type":"private"}})", "user", "private"},
      {R"({"type":"open"})", R"({"chat":{"type":"private"}})", "open", "open"},
      {R"({"type":"User"})", nullptr, "User", "User"},
      {R"({"type":"Private"})", nullptr, "Private", "Private"},
      {R"({"type":"user"})", nullptr, "user", "user"},
      {R"({"type":""})", nullptr, "chat", "chat"},
      {R"({})", nullptr, "chat", "chat"},
      // a result without "chat" counts only when it looks like a chat itself
      {R"({})", R"({"dialogId":"chat9","type":"open"})", "open", "open"},
      {R"({})", R"({"type":"open"})", "chat", "chat"},
  };
  for (const auto& c : cases) {
    Json r = c.r ? j(c.r) : Json();
    // A missing chat reply is passed as a null pointer, which is not the same as a reply that
    // holds nothing.
    ChatInfo info = build_chat_info("chat9", j(c.q), c.r ? &r : nullptr, std::nullopt, 0);
    EXPECT_EQ(info.kind, c.kind) << c.q << " " << (c.r ? c.r : "");
    EXPECT_EQ(info.portal_type, c.portal_type) << c.q << " " << (c.r ? c.r : "");
  }
}

TEST(BuildChatInfo, TitleFallsBackToCachedThenPlaceholder) {
  EXPECT_EQ(build_chat_info("chat9", j("{}"), nullptr, std::nullopt, 0).title, "Диалог chat9");
  // A blank cached title is skipped, but a usable one is taken with its outer spaces.
  EXPECT_EQ(build_chat_info("chat9", j("{}"), nullptr, cached_chat("  "), 0).title, "Диалог chat9");
  EXPECT_EQ(build_chat_info("chat9", j("{}"), nullptr, cached_chat(" Cached "), 0).title, " Cached ");
  // For the dialog reply only an empty title counts as missing, so a title of spaces still beats
  // the cached one.
  EXPECT_EQ(build_chat_info("chat9", j(R"({"title":"   "})"), nullptr, cached_chat("Cached"), 0).title,
            "   ");
  Json r = j(R"({"chat":{"name":"From load"}})");
  // The empty name is passed over, and the chat reply comes before the cache.
  EXPECT_EQ(build_chat_info("chat9", j(R"({"name":""})"), &r, cached_chat("Cached"), 0).title, "From load");
}

TEST(BuildChatInfo, PermissionsOfTheChatReplyReplaceThoseOfTheDialog) {
  // The maps are merged key by key: canPost comes from the chat reply, while manageUsersAdd, found
  // only in the dialog, stays. Posting now needs manager, rank 2, and a member has 1.
  Json r = j(R"({"chat":{"permissions":{"canPost":"manager","manageUi":"owner"}}})");
  ChatInfo info = build_chat_info(
      "chat9", j(R"({"role":"member","permissions":{"canPost":"member","manageUsersAdd":"member"}})"), &r,
      std::nullopt, 0);
  EXPECT_EQ(info.permissions,
            (PermissionMap{{"canPost", "manager"}, {"manageUi", "owner"}, {"manageUsersAdd", "member"}}));
  EXPECT_FALSE(info.can_post);
  EXPECT_TRUE(info.read_only);

  // The number 5 is kept as text and is no known role, so it ranks as member and a member may
  // post.
  ChatInfo numeric = build_chat_info("chat9", j(R"({"role":"member","permissions":{"canPost":5}})"), nullptr,
                                     std::nullopt, 0);
  EXPECT_EQ(numeric.permissions.at("canPost"), "5");
  EXPECT_TRUE(numeric.can_post);
  EXPECT_FALSE(numeric.read_only);
}

TEST(BuildChatInfo, RestrictionsAreReadFromTheDialogOnly) {
  // The chat reply forbids sending, but it is not consulted for restrictions. Within the dialog
  // only real booleans count, so "N" and 1 are dropped.
  Json r = j(R"({"chat":{"restrictions":{"send":false}}})");
  ChatInfo info =
      build_chat_info("chat9", j(R"({"restrictions":{"send":true,"x":"N","y":1}})"), &r, std::nullopt, 0);
  EXPECT_EQ(info.restrictions, (RestrictionMap{{"send", true}}));
  EXPECT_TRUE(info.can_post);
  ChatInfo blocked = build_chat_info("chat9", j(R"({"role":"owner","restrictions":{"send":false}})"), nullptr,
                                     std::nullopt, 0);
  EXPECT_FALSE(blocked.can_post);
  EXPECT_TRUE(blocked.read_only);
}

TEST(BuildChatInfo, MuteListDecidesOverTheCachedChatAndCountsIntegersOnly) {
  // The own user id is 16 in each row. When muteList is an array it decides alone: the text "16"
  // and the fraction 16.0 do not match, so the first row is unmuted despite the cached flag. A
  // missing list, or one that is not an array, leaves the cached flag in force.
  struct Case {
    const char* r;
    bool cached_muted;
    bool muted;
  } cases[] = {
      {R"({"chat":{"muteList":[15,"16"]}})", true, false},
      {R"({"chat":{"muteList":[15,16]}})", false, true},
      {R"({"chat":{"muteList":[]}})", true, false},
      {R"({"chat":{"muteList":[true,16.0]}})", false, false},
      {R"({"chat":{}})", true, true},
      {R"({"chat":{"muteList":"16"}})", true, true},
  };
  for (const auto& c : cases) {
    Json r = j(c.r);
    EXPECT_EQ(build_chat_info("chat9", j("{}"), &r, cached_chat("t", c.cached_muted), 16).muted, c.muted)
        << c.r;
  }
  EXPECT_FALSE(build_chat_info("chat9", j("{}"), nullptr, std::nullopt, 16).muted);
}

TEST(BuildChatInfo, GuestCountArchiveOwnerAndChatIdFallBackInOrder) {
  // Number texts and booleans are converted, negative and fractional values give 0, and
  // 4294967296, one more than 32 bits hold, is cut to the maximum 4294967295.
  struct Case {
    const char* guests;
    std::uint32_t count;
  } cases[] = {{R"("3")", 3}, {"-2", 0}, {"true", 1}, {"1.5", 0}, {"4294967296", 4294967295u}};
  for (const auto& c : cases) {
    // The guests field is a piece of raw JSON, so the row that tests a text brings its own quotes.
    Json r = j((std::string(R"({"chat":{"guestCount":)") + c.guests + "}}").c_str());
    EXPECT_EQ(build_chat_info("chat9", j("{}"), &r, std::nullopt, 0).guest_count, c.count) << c.guests;
  }

  // The chat id is looked for in the dialog, then the chat reply, then the cache. Here the dialog
  // is empty, so 31 beats the cached 44; further down the dialog's 5 beats 31, and without either
  // reply 44 remains.
  Json r = j(R"({"chat":{"id":"31","ownerId":8,"isArchived":"Y"},"users":[]})");
  ChatInfo from_load = build_chat_info("chat9", j("{}"), &r, cached_chat("t", false, true, 44), 0);
  EXPECT_EQ(from_load.chat_id, 31);
  EXPECT_EQ(from_load.owner_id, 8);
  EXPECT_TRUE(from_load.archived);
  // Neither reply says anything about pinning, so this comes from the cached chat.
  EXPECT_TRUE(from_load.pinned);

  ChatInfo from_dialog = build_chat_info("chat9", j(R"({"chat_id":5,"owner_id":"6"})"), &r,
                                         cached_chat("t", false, false, 44), 0);
  EXPECT_EQ(from_dialog.chat_id, 5);
  EXPECT_EQ(from_dialog.owner_id, 6);

  ChatInfo from_cache = build_chat_info("chat9", j("{}"), nullptr, cached_chat("t", false, false, 44), 0);
  EXPECT_EQ(from_cache.chat_id, 44);
  EXPECT_EQ(from_cache.owner_id, 0);
  EXPECT_EQ(from_cache.guest_count, 0u);
  EXPECT_FALSE(from_cache.archived);
  EXPECT_EQ(from_cache.member_count, 0u);
}

TEST(BuildChatInfo, PresenceOnlyForPersonalDialogsWithAChatReply) {
  // The user entry 15 matches dialog id 15, and private makes the dialog personal.
  Json r = j(R"({"chat":{"type":"private"},"users":[{"id":15,"status":"online"}]})");
  ChatInfo personal = build_chat_info("15", j("{}"), &r, std::nullopt, 0);
  ASSERT_TRUE(personal.presence.has_value());
  EXPECT_EQ(personal.presence->user_id, 15);
  EXPECT_EQ(personal.presence->status, 1);
  // The dialog's own type wins over private in the chat reply, so this is no longer a personal
  // dialog.
  EXPECT_FALSE(build_chat_info("15", j(R"({"type":"chat"})"), &r, std::nullopt, 0).presence.has_value());
  // The type alone is not enough, since the status comes from the users of the chat reply.
  EXPECT_FALSE(build_chat_info("15", j(R"({"type":"user"})"), nullptr, std::nullopt, 0).presence.has_value());
}

TEST(ReadDialogInfo, DefaultsAndReaders) {
  // A reader without a user id is dropped, an empty user_name gives way to name, and an unreadable
  // message id becomes 0. The negative counter becomes 0 and the empty dialog_id is replaced by
  // the id asked for. An owner of 0 counts as given, so owner_id with its 3 is not used.
  DialogInfo d = read_dialog_info(
      j(R"({"readed_list":[{"user_id":7,"message_id":120},{"name":"x"},{"user_id":"8","user_name":"",
             "name":"Bo","message_id":"x"}],"counter":-4,"dialog_id":"","last_id":"99","title":"T",
             "restrictions":{"send":false,"avatar":"N"},"permissions":{"canPost":"member","x":2.5},
             "chat_id":"12","owner":0,"owner_id":3})"),
      "chat12");
  EXPECT_EQ(d.readers, (std::vector<DialogReader>{{7, "", 120}, {8, "Bo", 0}}));
  EXPECT_EQ(d.unread_counter, 0u);
  EXPECT_EQ(d.dialog_id, "chat12");
  EXPECT_EQ(d.last_message_id, 99);
  EXPECT_EQ(d.title, "T");
  EXPECT_EQ(d.restrictions, (RestrictionMap{{"send", false}}));
  EXPECT_EQ(d.permissions, (PermissionMap{{"canPost", "member"}}));
  EXPECT_EQ(d.chat_id, 12);
  EXPECT_EQ(d.owner_id, 0);

  DialogInfo expected_empty;
  expected_empty.dialog_id = "15";
  // A reply that is not an object gives the defaults with only the dialog id filled in.
  EXPECT_EQ(read_dialog_info(j("[1,2]"), "15"), expected_empty);
  EXPECT_EQ(read_dialog_info(j(R"({"readed_list":{"user_id":7},"counter":"6"})"), "15").readers.size(), 0u);
  EXPECT_EQ(read_dialog_info(j(R"({"counter":"6"})"), "15").unread_counter, 6u);
}

TEST(ChatInfoFromDialog, BlankOrPlaceholderTitleIsRepairedFromTheCache) {
  // A title is replaced from the cache when it is blank or starts with "Диалог" and a space, which
  // also catches "Диалог с Иваном"; the bare word stays. A blank cached title repairs nothing, and
  // the placeholder is made only when the title is empty and the cache has none.
  struct Case {
    const char* title;
    std::optional<std::string> cached;
    const char* result;
  } cases[] = {
      {"", std::nullopt, "Диалог chat9"},
      {"", "Cached", "Cached"},
      {"  ", "Cached", "Cached"},
      {"Диалог chat9", "Cached", "Cached"},
      {"Диалог с Иваном", "Cached", "Cached"},
      {"Диалог", "Cached", "Диалог"},
      {"Team", "Cached", "Team"},
      {"  ", "   ", "  "},
      {"Диалог 5", " ", "Диалог 5"},
  };
  for (const auto& c : cases) {
    DialogInfo d;
    d.dialog_id = "chat9";
    d.title = c.title;
    std::optional<Chat> cached;
    if (c.cached) cached = cached_chat(*c.cached);
    EXPECT_EQ(chat_info_from_dialog(d, cached).title, c.result) << '"' << c.title << '"';
  }
}

TEST(ChatInfoFromDialog, CarriesTheDialogFieldsAndKeepsAZeroChatId) {
  DialogInfo d;
  d.dialog_id = "chat9";
  d.title = "Team";
  d.type = "open";
  d.role = "member";
  d.description = "About";
  d.owner_id = 3;
  d.permissions = {{"canPost", "manager"}, {"manageUi", "owner"}};
  d.restrictions = {{"send", true}};
  ChatInfo info = chat_info_from_dialog(d, cached_chat("Cached", true, true, 44));
  // The cached 44 is not used here, unlike in build_chat_info, where it fills a missing id.
  EXPECT_EQ(info.chat_id, 0);
  EXPECT_EQ(info.kind, "open");
  EXPECT_EQ(info.portal_type, "open");
  EXPECT_EQ(info.role, "member");
  EXPECT_EQ(info.description, "About");
  EXPECT_EQ(info.owner_id, 3);
  EXPECT_EQ(info.permissions, d.permissions);
  EXPECT_EQ(info.restrictions, d.restrictions);
  // Posting needs manager, 2, and the role is member, 1. The restriction that allows sending does
  // not lift this.
  EXPECT_FALSE(info.can_post);
  EXPECT_TRUE(info.read_only);
  // The dialog has no such fields, so the muted and pinned flags come from the cached chat.
  EXPECT_TRUE(info.muted);
  EXPECT_TRUE(info.pinned);
  EXPECT_FALSE(info.presence.has_value());
  EXPECT_EQ(info.guest_count, 0u);
  EXPECT_FALSE(info.archived);

  DialogInfo empty_type;
  empty_type.dialog_id = "15";
  EXPECT_EQ(chat_info_from_dialog(empty_type, std::nullopt).portal_type, "chat");
  EXPECT_EQ(chat_info_from_dialog(empty_type, std::nullopt).role, "");
}

}  // namespace
}  // namespace qov
