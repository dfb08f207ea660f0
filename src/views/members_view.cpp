// The members management inside the chat information panel: the entry into adding, the add form with its
// search, candidates and selection, operation progress, the removal question and the rule texts.
#include <algorithm>

#include "app/field_keys.hpp"
#include "chat_info/member_rules.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "views/input_messages.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// Limits the candidates drawn, not the ones examined: those filtered out do not use up the limit.
constexpr std::size_t kShownCandidates = 20;

View muted(std::string s, float size) {
  return U::text(std::move(s)).size(size).color(palette::muted_text);
}

// 0 stands for an unknown user; is_candidate then rejects everybody.
std::int64_t own_id(const App& app) {
  return app.own_user ? app.own_user->id : 0;
}

View progress_text(const MemberEditor& e) {
  return muted(e.in_flight && e.in_flight->remove ? "Исключение участника..." : "Добавление участников...",
               11);
}

// Whoever is already in the chat is left out: the user, the owner and each listed member. The
// owner is tested separately, so the result does not depend on the owner being in app.members.
// While the own id is unknown nobody qualifies, because the user could not be told apart from the
// others.
bool is_candidate(const App& app, const ChatInfo& info, const User& u) {
  const std::int64_t own = own_id(app);
  if (own == 0 || u.id <= 0 || u.id == own || u.id == info.owner_id) return false;
  return std::none_of(app.members.begin(), app.members.end(),
                      [&](const ChatMember& m) { return m.user_id == u.id; });
}

// Draws the form from MemberEditor alone and changes nothing; typing and clicks leave as messages.
// The rows follow the order of work: search field, search state, candidates, selection, confirm
// and cancel.
View add_column(const App& app, const ChatInfo& info) {
  const MemberEditor& e = app.member_editor;
  auto col =
      U::column(U::text("Добавить участника (история чата не раскрывается)").size(12).color(palette::text),
                U::text_input(kMembersSearchKey, "Поиск сотрудников (минимум 2 символа)", e.search_text)
                    .size(12)
                    .padding(6)
                    .on_input(members_search_changed))
          .spacing(4)
          .width(ui::Fill);
  if (e.searching) col.push(muted("Поиск...", 11));
  if (e.search_error) col.push(rule_note("Поиск: " + *e.search_error));
  std::size_t shown = 0;
  for (const User& u : e.candidates) {
    // The limit is checked before the filter and `shown` grows only after a push. With 30 hits of
    // which 15 are already members, the other 15 all appear.
    if (shown == kShownCandidates) break;
    if (!is_candidate(app, info, u)) continue;
    // Matched by id, as the selection holds its own User records. A selected candidate stays in
    // the list with a check mark, and its button sends the same toggle message as the "×" button
    // in the selection row.
    const bool selected =
        std::any_of(e.selection.begin(), e.selection.end(), [&](const User& s) { return s.id == u.id; });
    col.push(small_button(std::string(selected ? "✓" : "+") + " " + one_line(u.name, 40),
                          UiMessage(msg::MembersToggleCandidate{u.id})));
    ++shown;
  }
  // "Nothing found" appears only when a search could have given an answer: none is running, none
  // failed and the trimmed text has at least two characters. "a " trims to one, so it shows no
  // notice.
  if (shown == 0 && !e.searching && !e.search_error && utf8_count(trim_white_space(e.search_text)) >= 2) {
    col.push(muted("Подходящих сотрудников не найдено", 11));
  }
  if (!e.selection.empty()) {
    auto row = U::wrap_row(muted("Выбрано:", 11)).spacing(4).center_y();
    for (const User& u : e.selection) {
      row.push(small_button("× " + one_line(u.name, 28), UiMessage(msg::MembersToggleCandidate{u.id})));
    }
    col.push(std::move(row));
  } else {
    col.push(muted("Никто не выбран", 11));
  }
  col.push(U::row(small_button("Добавить", UiMessage(msg::MembersAddConfirm{})),
                  small_button("Отмена", UiMessage(msg::MembersAddCancel{})),
                  muted("новым участникам история не раскрывается", 10))
               .spacing(6)
               .center_y());
  return col;
}

// The cases are ordered by priority. A running operation hides everything else, then a complete
// member list allows the rules to be judged, and only then is the missing list reported. The
// result is none while the chat information is still requested, so the "unavailable" text does not
// flash up during loading.
std::optional<View> entry_block(const App& app, const ChatInfo& info) {
  const MemberEditor& e = app.member_editor;
  if (e.in_flight) return progress_text(e);
  if (e.loaded && e.complete) {
    // Rules that forbid managing this chat at all come before the user's own right to add, so the
    // user reads the more basic reason first.
    const MembersError code = validate_member_management(info, e.loaded, e.complete, app.lock_dialog_mode);
    if (code != MembersError::Allowed) return rule_note(std::string(members_error_text(code)));
    // The right is looked up under both spellings of its key, camel case and snake case.
    if (has_chat_right(info, "manageUsersAdd", "manage_users_add")) {
      return U::row(small_button("Добавить участника", UiMessage(msg::MembersAddStart{})),
                    muted("история не раскрывается", 10))
          .spacing(6)
          .center_y();
    }
    return muted("Недостаточно прав для добавления участников", 11);
  }
  if (!app.chat_info_requested) {
    return muted("Управление участниками недоступно: список участников не загружен или неполный", 11);
  }
  return std::nullopt;
}

}  // namespace

View rule_note(std::string text) {
  return U::container(U::text(std::move(text)).size(11).color(palette::error_text))
      .width(ui::Fill)
      .padding(ui::Padding(5, 7))
      .style(subtle_box_style);
}

// Only a group chat with loaded information gets this block. The add form and the entry block
// exclude each other, while the removal question and the error are added below whichever is shown.
std::optional<View> members_view(const App& app) {
  if (!app.chat_info || !is_group_chat(*app.chat_info)) return std::nullopt;
  const ChatInfo& info = *app.chat_info;
  const MemberEditor& e = app.member_editor;
  auto view = U::column().spacing(5).width(ui::Fill).id("members-view");
  if (e.adding) {
    view.push(add_column(app, info));
    // Needed only beside the form: outside it entry_block already returns the progress text, so
    // progress is never drawn twice.
    if (e.in_flight) view.push(progress_text(e));
  } else {
    view.push(entry_block(app, info));
  }
  // Name and title come from the stored request, not from the current chat, so the question
  // describes exactly what was asked.
  if (e.pending_removal) {
    view.push(
        U::container(U::column(U::text("Исключить «" + e.pending_removal->target_name + "» из группы «" +
                                       e.pending_removal->title + "»?")
                                   .size(13)
                                   .color(palette::text),
                               U::text("Проверьте имя участника и название группы. Действие необратимо.")
                                   .size(10)
                                   .color(palette::error_text),
                               U::row(small_button("Исключить", UiMessage(msg::MembersRemoveConfirm{})),
                                      small_button("Отмена", UiMessage(msg::MembersRemoveCancel{})))
                                   .spacing(6)
                                   .center_y())
                         .spacing(5))
            .width(ui::Fill)
            .padding(ui::Padding(6, 8))
            .style(subtle_box_style));
  }
  if (e.error) view.push(rule_note(*e.error));
  return view;
}

// Yields a button only if the removal would be allowed now. It merely asks: the message carries
// the user id, and the removal itself has its own confirm button in members_view.
std::optional<View> member_remove_button(const App& app, const ChatMember& member) {
  if (!app.chat_info || !is_group_chat(*app.chat_info)) return std::nullopt;
  const MemberEditor& e = app.member_editor;
  // An incomplete list cannot support the check below, and an operation or an open add form must
  // end first.
  if (!e.loaded || !e.complete || e.in_flight || e.adding) return std::nullopt;
  const MemberRef target{member.name, member.user_id};
  // The two `true` arguments are the loaded and complete flags, which the guard above has already
  // established.
  if (validate_member_removal(*app.chat_info, app.members, true, true, own_id(app), target,
                              app.chat_info->title, app.lock_dialog_mode) != MembersError::Allowed) {
    return std::nullopt;
  }
  return small_button("Исключить", UiMessage(msg::MembersAskRemove{member.user_id}));
}

}  // namespace qov::views
