#include "app/mentions.hpp"

namespace qov {

AppTask on_message(App&, msg::MentionNext) {
  return {};
}
AppTask on_message(App&, msg::MentionPrev) {
  return {};
}
AppTask on_message(App&, msg::MentionPick) {
  return {};
}
AppTask on_message(App&, msg::MentionClose) {
  return {};
}

void refresh_mentions(App& app) {
  app.mentions.clear();
}

}  // namespace qov
