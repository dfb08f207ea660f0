#pragma once
// The keys of the fields that appear for typing, which the view gives them and the update step hands the
// keyboard to when they appear (the composer's and the personal folders' keys live beside their rules).

namespace qov {

inline constexpr const char* kForwardFilterKey = "forward-filter";
inline constexpr const char* kRenameKey = "chat-rename";
inline constexpr const char* kChatSearchKey = "message-search";
inline constexpr const char* kNewChatQueryKey = "new-chat-query";
inline constexpr const char* kNewChatTitleKey = "new-chat-title";
inline constexpr const char* kDescriptionKey = "description-editor";
inline constexpr const char* kMembersSearchKey = "members-search";

}  // namespace qov
