/*
 * Tests how an @ in the composer becomes a mention: finding the token before the cursor, offering
 * group members whose names contain its query, and replacing the token with [USER=id] markup. The
 * token functions are pure and work on byte offsets, while the suggestion tests type into a
 * harness and read the resulting list. Suggestions depend on the loaded chat information and exist
 * only for group chats.
 */
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/mentions.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;

ChatMember member(std::int64_t id, std::string name) {
  ChatMember m;
  m.user_id = id;
  m.name = std::move(name);
  return m;
}

struct MentionHarness : ActionsHarness {
  MentionHarness() {
    app->chat_info = ChatInfo{};
    app->chat_info->dialog_id = "chat3";
    app->chat_info->kind = "chat";
    app->chat_info->portal_type = "chat";
    // The raw list is dirty on purpose: of these six entries only 2, 3 and 4 are fit to be
    // offered.
    app->members = {member(2, "Пётр Иванов"), member(3, "Анна [HR]"), member(2, "Пётр Иванов"),
                    member(0, "Никто"),       member(4, "ivan"),      member(5, "  ")};
  }
  std::vector<std::int64_t> offered() const {
    std::vector<std::int64_t> ids;
    for (const MentionSuggestion& s : app->mentions.suggestions) ids.push_back(s.user_id);
    return ids;
  }
};

// Offsets are UTF-8 bytes: Cyrillic letters take two, the emoji four.
TEST(MentionToken, OffsetsAreBytesWithCyrillicAndEmoji) {
  const std::string text = "Привет 😀 @Пё";
  const auto token = mention_token_at_cursor(text, text.size());
  ASSERT_TRUE(token);
  EXPECT_EQ(token->start, std::string("Привет 😀 ").size());
  // "Привет" is 12 bytes, each space 1 and the emoji 4: 12 + 1 + 4 + 1 = 18.
  EXPECT_EQ(token->start, 18u);
  EXPECT_EQ(token->end, text.size());
  EXPECT_EQ(token->query, "Пё");
  EXPECT_FALSE(mention_token_at_cursor(text, text.size() - 1)) << "inside a character";

  const std::string emoji_before = "😀@a";
  const auto t2 = mention_token_at_cursor(emoji_before, emoji_before.size());
  ASSERT_TRUE(t2) << "an emoji is no letter, so the @ starts a mention";
  EXPECT_EQ(t2->start, 4u);
}

TEST(MentionToken, AnAtInsideAWordOrAddressStartsNothing) {
  struct Case {
    const char* text;
    bool token;
  };
  // What stands before the @ decides: letters and a dot block it, while an opening bracket or the
  // start of the text allows it. In "a @b c" the cursor is already past the space that ended the
  // token.
  const Case cases[] = {
      {"mail@host", false}, {"почта@ана", false}, {"x.@a", false},       {"(@Пёт", true},
      {"@", true},          {"a @b c", false},    {"нет собаки", false},
  };
  for (const Case& c : cases) {
    const std::string t = c.text;
    EXPECT_EQ(mention_token_at_cursor(t, t.size()).has_value(), c.token) << c.text;
  }
}

TEST(MentionSuggestions, CleanedUniqueMembersWhoseNamesContainTheQuery) {
  MentionHarness h;
  h.type("@");
  EXPECT_EQ(h.offered(), (std::vector<std::int64_t>{2, 3, 4}))
      << "twice listed once, id 0 and a blank name never";
  // Square brackets in a name would clash with the [USER=3]...[/USER] markup, so they turn into
  // round ones.
  EXPECT_EQ(h.app->mentions.suggestions[1].name, "Анна (HR)");
  h.type("Смотри (@пЁТ");
  EXPECT_EQ(h.offered(), std::vector<std::int64_t>{2});
  h.type("@IV");
  EXPECT_EQ(h.offered(), std::vector<std::int64_t>{4});
}

TEST(MentionSuggestions, UpFromTheFirstSelectsTheLast) {
  MentionHarness h;
  h.type("@");
  h.step(msg::MentionPrev{});
  // Three members are offered, so going up from index 0 wraps to 2, and going down from there
  // wraps back to 0.
  EXPECT_EQ(h.app->mentions.selected, 2u);
  h.step(msg::MentionNext{});
  EXPECT_EQ(h.app->mentions.selected, 0u);
}

TEST(MentionPick, ReplacesTheTokenByTheMarkupAndEnterPicksTheSelected) {
  MentionHarness h;
  h.type("Привет 😀 @ан");
  h.step(msg::MentionPick{3});
  EXPECT_EQ(h.app->composer.text(), "Привет 😀 [USER=3]Анна (HR)[/USER]");
  EXPECT_TRUE(h.app->mentions.suggestions.empty());

  h.type("@ив");
  // While suggestions are open, Enter belongs to the list: it inserts the mention and sends no
  // message.
  h.step(msg::EnterPressed{});
  EXPECT_EQ(h.app->composer.text(), "[USER=2]Пётр Иванов[/USER]");
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 0u);
}

TEST(MentionPick, AStaleTokenLeavesTheComposerAlone) {
  MentionHarness h;
  h.type("@ан");
  MentionState stale = h.app->mentions;
  // The remembered token no longer fits this text. Inserting anyway would overwrite something the
  // user typed after the suggestions were made.
  EXPECT_FALSE(insert_mention(stale, "@ax", 3));
  EXPECT_FALSE(insert_mention(stale, "@ан", 99)) << "not among the suggestions";
  // The same state still works after two refusals, so a refused insert does not use it up.
  ASSERT_TRUE(insert_mention(stale, "@ан", 3));
}

TEST(MentionSuggestions, NoneInAPersonalDialogOrBeforeTheChatInformation) {
  MentionHarness h;
  h.app->chat_info->kind = "user";
  h.type("@");
  EXPECT_TRUE(h.offered().empty());
  // Restored so that the portal type alone is tested next. Its upper case spelling must be
  // recognised too.
  h.app->chat_info->kind = "chat";
  h.app->chat_info->portal_type = "PRIVATE";
  h.type("@");
  EXPECT_TRUE(h.offered().empty());
  h.app->chat_info.reset();
  h.type("@");
  EXPECT_TRUE(h.offered().empty());
}

}  // namespace
}  // namespace qov
