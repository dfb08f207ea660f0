/*
 * Keeps the selected portal folder tab and the chats listed for it in step with the worker.
 * Choosing a tab empties the page and sends ChooseFolder; the answer comes back as
 * FolderPageLoaded, is matched against the selected code and then replaces or extends
 * folder_chats. The cursor and the has-more flag of one page are what the request for the next one
 * needs, and folder_loading holds back a second request meanwhile. The "all" tab asks for no
 * further pages.
 */
#include "app/folders.hpp"

#include <algorithm>

#include "app/avatars.hpp"
#include "app/commands.hpp"
#include "app/error_line.hpp"
#include "app/rules.hpp"
#include "app/session.hpp"

namespace qov {

namespace {

constexpr const char* kAllFolder = "all";

bool personal_folder_selected(const App& app) {
  return selected_personal_folder(app) != nullptr;
}

void empty_folder_page(App& app) {
  app.folder_chats.clear();
  app.folder_cursor.reset();
  app.folder_has_more = false;
}

}  // namespace

bool has_folder_tab(const std::vector<FolderTab>& tabs, const std::string& code) {
  return std::any_of(tabs.begin(), tabs.end(), [&](const FolderTab& t) { return t.code == code; });
}

void clear_personal_folder_selection(App& app) {
  app.personal_folders.selected.reset();
  app.personal_folders.editor = pf_editor::Idle{};
}

void reload_folder_page(App& app) {
  if (app.selected_folder == kAllFolder) return;
  app.folder_loading = true;
  send_command(app, cmd::ChooseFolder{app.selected_folder});
}

AppTask on_message(App& app, msg::SelectFolder m) {
  app.visible_chat_count = 200;
  clear_personal_folder_selection(app);
  app.selected_folder = std::move(m.code);
  app.folder_page_error.reset();
  empty_folder_page(app);
  app.folder_loading = app.selected_folder != kAllFolder;
  // Sent for "all" too, since the worker keeps its own choice of folder and has to learn that it
  // changed.
  send_command(app, cmd::ChooseFolder{app.selected_folder});
  return {};
}

AppTask on_message(App& app, msg::NextFolderPage) {
  if (app.selected_folder == kAllFolder || app.folder_loading || !app.folder_cursor || !app.folder_has_more) {
    return {};
  }
  app.folder_loading = true;
  send_command(app, cmd::LoadNextFolderPage{app.selected_folder, *app.folder_cursor});
  return {};
}

AppTask on_event(App& app, ev::FoldersLoaded e) {
  if (e.error) show_step_error(app, "Папки: " + *e.error);
  // Without a list folders_applied stays as it was, so the first list that does arrive can still
  // bring the earlier tab.
  if (!e.folders) return {};
  FolderList& list = *e.folders;
  app.folders = std::move(list.folders);
  app.folder_tabs = std::move(list.tabs);
  if (app.folders_applied) {
    if (has_folder_tab(app.folder_tabs, app.selected_folder)) return {};
    // The selected tab vanished; the worker keeps its own choice until the next selection.
    if (!personal_folder_selected(app)) app.visible_chat_count = 200;
    app.selected_folder = kAllFolder;
    empty_folder_page(app);
    app.folder_loading = false;
    return {};
  }
  // The first list of the run brings the tab chosen in an earlier run.
  app.folders_applied = true;
  if (list.selected == app.selected_folder) return {};
  app.selected_folder = std::move(list.selected);
  if (!personal_folder_selected(app)) app.visible_chat_count = 200;
  empty_folder_page(app);
  if (app.selected_folder == kAllFolder) {
    app.folder_loading = false;
  } else {
    app.folder_loading = true;
    send_command(app, cmd::ChooseFolder{app.selected_folder});
  }
  return {};
}

AppTask on_event(App& app, ev::FolderPageLoaded e) {
  // An answer for a tab left in the meantime is dropped, or its chats would appear under the new
  // tab.
  if (e.code != app.selected_folder) return {};
  if (e.error) {
    app.folder_page_error = std::move(e.error);
    app.folder_loading = false;
    // An error may come with chats, which are then shown beside it; with none, the present page
    // and cursor stay.
    if (e.page.chats.empty()) return {};
  } else {
    app.folder_page_error.reset();
  }
  if (e.append) {
    for (Chat& chat : e.page.chats) {
      // A chat already held is replaced in place: 50 chats plus a page of 20 with 3 known ones
      // give 67.
      auto it = std::find_if(app.folder_chats.begin(), app.folder_chats.end(),
                             [&](const Chat& c) { return c.dialog_id == chat.dialog_id; });
      if (it != app.folder_chats.end()) {
        *it = std::move(chat);
      } else {
        app.folder_chats.push_back(std::move(chat));
      }
    }
  } else {
    app.folder_chats = std::move(e.page.chats);
  }
  // Sorted after the merge, because replaced chats keep their old place and new ones sit at the
  // end.
  sort_chats_for_list(app.folder_chats);
  app.folder_cursor = std::move(e.page.cursor);
  app.folder_has_more = e.page.has_more;
  // The event says whether loading goes on, so chats can be shown while NextFolderPage is still
  // held back.
  app.folder_loading = e.loading;
  queue_avatars(app);
  return {};
}

}  // namespace qov
