#include "app/description.hpp"

namespace qov {

AppTask on_message(App&, msg::DescriptionEdit) {
  return {};
}
AppTask on_message(App&, msg::DescriptionClear) {
  return {};
}
AppTask on_message(App&, msg::DescriptionAction) {
  return {};
}
AppTask on_message(App&, msg::DescriptionCancel) {
  return {};
}
AppTask on_message(App&, msg::DescriptionSave) {
  return {};
}

AppTask on_event(App&, ev::DescriptionSaved) {
  return {};
}

void reset_description_editor(App& app) {
  DescriptionEditor fresh;
  fresh.request_counter = app.description_editor.request_counter;
  app.description_editor = std::move(fresh);
  app.description_text = ui::EditorContent();
}

}  // namespace qov
