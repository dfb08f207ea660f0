// In-chat search, the context jump and the pins: stale work dropped, only the sign-in failure ends the
// session, partial pin loads say which part failed.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "support/worker_harness.hpp"
#include "worker/open_dialog_fixture.hpp"
#include "worker/search_pins.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

// The account the harness signs in as. Context and pin commands carry it next to the generation,
// so kOwn + 1 makes a command that belongs to another account.
constexpr std::int64_t kOwn = WorkerHarness::kUserId;

using DialogCommands = OpenDialog;

// The reply holds message 40 with chat id 0 and its author, user 9. After the search the author's
// row is in the cache, while the message exists only in the posted result.
TEST_F(DialogCommands, SearchStoresTheFoundUsersButNotTheMessages) {
  h.portal.script("im.dialog.messages.search",
                  ScriptedReply::result(message_page_json(
                      {{40, 9, "старое слово", WorkerHarness::kStartMs, 0}}, {user_json(9, "Борис")})));
  // dispatch_only runs the command without a sync round after it, so the events and requests
  // checked below come from the command itself.
  h.dispatch_only(cmd::SearchInChat{"chat5", "слово"});

  auto sent = h.portal.requests_for("im.dialog.messages.search");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("CHAT_ID"), "5");
  EXPECT_EQ(sent[0].form_value("SEARCH_MESSAGE"), "слово");
  EXPECT_EQ(sent[0].form_value("LIMIT"), "30");
  auto results = events_of<ev::ChatSearchResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].messages.size(), 1u);
  EXPECT_EQ(results[0].messages[0].dialog_id, "chat5");
  EXPECT_EQ(results[0].messages[0].chat_id, 5) << "a message without chat id takes the chat row's";
  EXPECT_EQ(results[0].error, std::nullopt);
  EXPECT_FALSE(cached(40));
  auto users = load_users_by_ids(h.cache(), std::vector<std::int64_t>{9});
  ASSERT_TRUE(users);
  EXPECT_EQ(users->size(), 1u);
}

// Two separate reasons to drop a search: chat6 is not the open dialog, and chat5 stops being
// current once the generation moves on. The command carries no generation of its own, so the
// second drop rests on the one the dialog was entered with.
TEST_F(DialogCommands, SearchOutsideTheOpenDialogAsksNothing) {
  h.dispatch_only(cmd::SearchInChat{"chat6", "слово"});
  // Bumps the counter without an EnterDialog, as when the user has already switched but the worker
  // has not yet handled it.
  h.generation.bump();
  h.dispatch_only(cmd::SearchInChat{"chat5", "слово"});
  EXPECT_TRUE(h.portal.requests_for("im.dialog.messages.search").empty());
  EXPECT_TRUE(h.events().empty());
}

// A portal refusal of the search travels inside ChatSearchResult. The exact event list also proves
// that no connection or session event goes with it.
TEST_F(DialogCommands, SearchFailureIsReportedInTheResultAndLeavesTheConnectionState) {
  h.portal.script("im.dialog.messages.search", ScriptedReply::error("ACCESS_DENIED", "нет доступа", 403));
  h.dispatch_only(cmd::SearchInChat{"chat5", "x"});
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"ChatSearchResult"}));
  EXPECT_TRUE(std::get<ev::ChatSearchResult>(events[0]).error.has_value());
  EXPECT_TRUE(h.state().online);
}

// The portal gives this personal dialog chat id 0 and the found message has chat id 0 too. The
// search still has to be sent, and the result takes its dialog id from the command, here "9".
TEST_F(DialogCommands, SearchInAPersonalDialogWithoutChatIdAsksWithChatIdZero) {
  h.portal.script("im.dialog.get", ScriptedReply::result(dialog_info_json("9", 0, "private", "Борис")));
  // The new generation is made first and handed to EnterDialog, so that the later search finds the
  // dialog current.
  const std::uint64_t g = h.generation.bump();
  h.dispatch_only(cmd::EnterDialog{"9", g});
  // Reading the events empties the queue, so the events of entering the dialog do not mix with the
  // search result.
  h.events();
  h.portal.script("im.dialog.messages.search",
                  ScriptedReply::result(message_page_json({{41, 9, "слово", WorkerHarness::kStartMs, 0}})));
  h.dispatch_only(cmd::SearchInChat{"9", "слово"});
  auto sent = h.portal.requests_for("im.dialog.messages.search");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("CHAT_ID"), "0");
  auto results = events_of<ev::ChatSearchResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].messages.size(), 1u);
  EXPECT_EQ(results[0].messages[0].dialog_id, "9");
}

// Only the sign-in failure reaches the session: it ends it, and the search still answers.
TEST_F(DialogCommands, RefusedSessionDuringSearchEndsItAndSaysSoInTheResult) {
  h.refuse_session("im.dialog.messages.search");
  h.dispatch_only(cmd::SearchInChat{"chat5", "x"});
  auto events = h.events();
  auto results = events_of<ev::ChatSearchResult>(events);
  ASSERT_EQ(results.size(), 1u);
  // The result carries the sign-in text instead of the portal's error, so the search box gets an
  // answer even though the session is gone.
  EXPECT_EQ(results[0].error, "Требуется вход через Telvara");
  EXPECT_NE(find_event<ev::SessionExpired>(events), nullptr);
  EXPECT_FALSE(h.state().session.has_value());
}

// Unlike the search, a context jump stays silent about its own failure here: SessionExpired is the
// only word the GUI gets about the refused sign-in.
TEST_F(DialogCommands, RefusedSessionDuringTheContextPostsNoFailure) {
  h.refuse_session("im.v2.Chat.Message.getContext");
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn, 31});
  auto events = h.events();
  EXPECT_EQ(find_event<ev::MessageContextFailed>(events), nullptr);
  EXPECT_NE(find_event<ev::SessionExpired>(events), nullptr);
}

// In contrast to search hits, both messages of a context page go into the cache, and the event
// names message 31 as the one to jump to.
TEST_F(DialogCommands, ContextPageIsStoredAndPostedWithItsTarget) {
  h.portal.script("im.v2.Chat.Message.getContext",
                  ScriptedReply::result(message_page_json({{30, 9, "до", WorkerHarness::kStartMs, 5},
                                                           {31, 9, "цель", WorkerHarness::kStartMs, 5}},
                                                          {user_json(9, "Борис")})));
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn, 31});
  auto sent = h.portal.requests_for("im.v2.Chat.Message.getContext");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("range"), "10");
  auto loaded = events_of<ev::MessageContextLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].target_id, 31);
  EXPECT_EQ(loaded[0].messages.size(), 2u);
  EXPECT_TRUE(cached(30));
  EXPECT_TRUE(cached(31));
}

// One bad message spoils the whole page. In the first case message 31 does belong to chat 5, but
// message 30 claims chat 6, so neither may be stored. A page without the target or without
// messages fails the same way.
TEST_F(DialogCommands, ContextPageThatCannotBeTrustedFailsAndCachesNothing) {
  struct Case {
    const char* what;
    std::vector<MessageSpec> page;
  };
  const std::vector<Case> cases{
      {"a message of another chat",
       {{30, 9, "чужое", WorkerHarness::kStartMs, 6}, {31, 9, "цель", WorkerHarness::kStartMs, 5}}},
      {"the target missing",
       {{30, 9, "до", WorkerHarness::kStartMs, 5}, {32, 9, "после", WorkerHarness::kStartMs, 5}}},
      {"an empty page", {}},
  };
  for (const Case& c : cases) {
    h.portal.script("im.v2.Chat.Message.getContext", ScriptedReply::result(message_page_json(c.page)));
    h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn, 31});
    // The list must hold this single event, so a failed page can never be posted as loaded as
    // well.
    EXPECT_EQ(event_names(h.events()), (Names{"MessageContextFailed"})) << c.what;
    EXPECT_FALSE(cached(30)) << c.what;
    EXPECT_FALSE(cached(31)) << c.what;
  }
}

// These commands are dropped before a request is made, and without MessageContextFailed, since the
// dialog or account they were meant for is not the current one.
TEST_F(DialogCommands, ContextForAnotherAccountOrGenerationIsDroppedSilently) {
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn + 1, 31});
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation + 1, kOwn, 31});
  // Account and generation both match here, so the target id 0 alone stops the command.
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn, 0});
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.getContext").empty());
  EXPECT_TRUE(h.events().empty());
}

// The hook bumps the generation while the portal is answering. The command was current when it was
// sent, so only a second check after the reply can keep the page out of the cache and the event
// queue.
TEST_F(DialogCommands, ContextAnsweredAfterADialogSwitchIsDropped) {
  h.on_call(
      "im.v2.Chat.Message.getContext", [&] { h.generation.bump(); },
      ScriptedReply::result(message_page_json({{31, 9, "цель", WorkerHarness::kStartMs, 5}})));
  h.dispatch_only(cmd::LoadMessageContext{"chat5", generation, kOwn, 31});
  EXPECT_TRUE(h.events().empty());
  EXPECT_FALSE(cached(31));
}

// One row of the pin matrix: the scripted replies of the two requests and the event they must add
// up to. The tail field works twice, as the reply to script and as the expected number of tail
// requests, one or none.
struct PinsCase {
  const char* what;
  std::optional<ScriptedReply> load;  // none: a dropped connection
  std::optional<ScriptedReply> tail;  // none: not expected to be asked
  Ids shared;
  Ids personal;
  std::optional<std::string> error;
  bool personal_has_next = false;
};

TEST_F(DialogCommands, PinsLoadFailureMatrix) {
  // The tail list replaces the shared pins of the first answer and is not added to them: a load
  // with pin 100 and a further page ends as 90, 80, without 100.
  const std::string tail_ok = R"({"pins":[{"messageId":90},{"messageId":80}]})";
  // Shared and personal pins fail independently. When the load drops, the tail still delivers 90
  // and 80 and the error speaks of personal pins only; when the tail fails after a load with
  // personal pin 7, that pin is kept and the error speaks of the shared ones. Only when both
  // requests fail is the text about pins in general.
  const std::vector<PinsCase> cases{
      {"complete shared pins need no tail",
       ScriptedReply::result(
           R"({"pins":[{"messageId":100}],"pinsHasNextPage":false,"personalPins":[{"messageId":50}],"personalPinsHasNextPage":true})"),
       std::nullopt, Ids{100}, Ids{50}, std::nullopt, true},
      {"more shared pins than listed",
       ScriptedReply::result(R"({"pins":[{"messageId":100}],"pinsHasNextPage":true,"personalPins":[]})"),
       ScriptedReply::result(tail_ok), Ids{90, 80}, Ids{}, std::nullopt, false},
      {"no personal pins in the answer",
       ScriptedReply::result(R"({"pins":[{"messageId":100}],"pinsHasNextPage":false})"), std::nullopt,
       Ids{100}, Ids{}, "Личные закрепления недоступны", false},
      {"load fails on the network, list succeeds", std::nullopt, ScriptedReply::result(tail_ok), Ids{90, 80},
       Ids{}, "Не удалось загрузить личные закрепления", false},
      {"load and list both fail", std::nullopt, ScriptedReply::error("INTERNAL", "сбой", 500), Ids{}, Ids{},
       "Не удалось загрузить закрепления", false},
      {"shared pins missing, list fails", ScriptedReply::result(R"({"personalPins":[{"messageId":7}]})"),
       ScriptedReply::error("INTERNAL", "сбой", 500), Ids{}, Ids{7},
       "Не удалось загрузить все общие закрепления", false},
  };
  for (const PinsCase& c : cases) {
    h.portal.clear_requests();
    h.portal.script("im.v2.Chat.load", c.load ? *c.load : ScriptedReply::dropped());
    if (!c.load) {  // the REST core retries a dropped connection twice
      // Together with the reply scripted above this makes three drops, one for the first attempt
      // and one for each retry, so the whole load fails.
      h.portal.script("im.v2.Chat.load", ScriptedReply::dropped());
      h.portal.script("im.v2.Chat.load", ScriptedReply::dropped());
    }
    if (c.tail) h.portal.script("im.v2.Chat.Pin.tail", *c.tail);
    h.dispatch_only(cmd::LoadPins{"chat5", generation, kOwn});
    auto pins = events_of<ev::PinsLoaded>(h.events());
    // Every row yields exactly one PinsLoaded, even when both requests fail, so the GUI is never
    // left waiting.
    ASSERT_EQ(pins.size(), 1u) << c.what;
    EXPECT_EQ(pins[0],
              (ev::PinsLoaded{"chat5", generation, kOwn, c.shared, c.personal, c.error, c.personal_has_next}))
        << c.what;
    EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Pin.tail").size(), c.tail ? 1u : 0u) << c.what;
    auto load = h.portal.requests_for("im.v2.Chat.load");
    // Stops the test before load[0] is read from an empty list. In the dropped row the first
    // attempt is the one examined.
    ASSERT_FALSE(load.empty()) << c.what;
    EXPECT_EQ(load[0].form_value("messageLimit"), "10");
  }
}

// A refused session is not treated as one more partial failure: the matrix posts PinsLoaded with
// an error text, here no PinsLoaded may appear at all.
TEST_F(DialogCommands, PinsRefusedSessionEndsItAndPostsNoPins) {
  h.refuse_session("im.v2.Chat.load");
  h.dispatch_only(cmd::LoadPins{"chat5", generation, kOwn});
  auto events = h.events();
  EXPECT_EQ(find_event<ev::PinsLoaded>(events), nullptr);
  EXPECT_NE(find_event<ev::SessionExpired>(events), nullptr);
  EXPECT_FALSE(h.state().session.has_value());
}

// The last two flags of SetMessagePin are personal and pin, so true, true pins for the own account
// and false, false removes a shared pin. A request to im.v2.Chat.Message.tail is the sign that a
// round ran.
TEST_F(DialogCommands, PersonalPinRunsNoRoundButASharedUnpinDoes) {
  h.portal.script("im.v2.Chat.Message.pinPersonal", ScriptedReply::result("true"));
  h.dispatch_only(cmd::SetMessagePin{"chat5", generation, kOwn, 100, true, true});
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"PinResult"}));
  EXPECT_EQ(std::get<ev::PinResult>(events[0]),
            (ev::PinResult{"chat5", generation, kOwn, "Закреплено", true}));
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.pinPersonal")[0].form_value("messageId"), "100");
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.tail").empty());

  h.portal.script("im.v2.Chat.Message.unpin", ScriptedReply::result("true"));
  h.dispatch_only(cmd::SetMessagePin{"chat5", generation, kOwn, 100, false, false});
  auto results = events_of<ev::PinResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, "Откреплено");
  // The shared unpin names the message in "id", while the personal pin above sends it in
  // "messageId".
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.unpin")[0].form_value("id"), "100");
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.tail").size(), 1u) << "the round ran at once";
}

// The portal's own error text must not show up in the result; the GUI gets a fixed sentence and a
// false success flag.
TEST_F(DialogCommands, PinFailureShowsAFixedTextAndLockedModeDoesNothing) {
  h.portal.script("im.v2.Chat.Message.pin", ScriptedReply::error("ACCESS_DENIED", "внутренний текст", 403));
  h.dispatch_only(cmd::SetMessagePin{"chat5", generation, kOwn, 100, false, true});
  auto results = events_of<ev::PinResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (ev::PinResult{"chat5", generation, kOwn, "Не удалось изменить закрепление", false}));

  // Forgets the requests made so far, so that the count of zero below covers the locked attempt
  // alone.
  h.portal.clear_requests();
  // The command that follows is the same as the one before, so the lock flag is the only
  // difference. It yields neither a request nor a PinResult.
  h.state().lock_mode = true;
  h.dispatch_only(cmd::SetMessagePin{"chat5", generation, kOwn, 100, false, true});
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.request_count(), 0u);
}

// The parser never throws on a wrong shape. An array in place of the object gives empty lists and
// the notice about personal pins.
TEST(ChatPins, AnswerThatIsNotAnObjectHasNoPinsAndSaysPersonalPinsAreUnavailable) {
  EXPECT_EQ(parse_chat_pins(nlohmann::json::array()),
            (ChatPins{{}, {}, std::string("Личные закрепления недоступны"), false}));
  // Both spellings, message_id and messageId, are read, and the repeated id 3 is kept once. An
  // object where the personal list belongs counts as missing, which brings the same notice, and
  // the text "Y" does not turn the next-page flag on.
  EXPECT_EQ(
      parse_chat_pins(nlohmann::json::parse(
          R"({"pins":[{"message_id":3},{"messageId":3}],"personalPins":{},"personalPinsHasNextPage":"Y"})")),
      (ChatPins{{3}, {}, std::string("Личные закрепления недоступны"), false}));
}

}  // namespace
}  // namespace qov::test
