#pragma once
// Editing the description of a group chat.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::DescriptionEdit m);
AppTask on_message(App& app, msg::DescriptionClear m);
AppTask on_message(App& app, msg::DescriptionAction m);
AppTask on_message(App& app, msg::DescriptionCancel m);
AppTask on_message(App& app, msg::DescriptionSave m);

AppTask on_event(App& app, ev::DescriptionSaved e);

// Closes and empties the editor and its content; the request counter keeps its value.
void reset_description_editor(App& app);

}  // namespace qov
