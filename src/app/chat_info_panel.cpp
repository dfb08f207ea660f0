#include "app/chat_info_panel.hpp"

namespace qov {

AppTask on_message(App&, msg::OpenChatInfo) {
  return {};
}
AppTask on_message(App&, msg::CloseChatInfo) {
  return {};
}

AppTask on_event(App&, ev::ChatInfoLoaded) {
  return {};
}

}  // namespace qov
