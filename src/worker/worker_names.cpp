/*
 * Turns a worker command or event into a short fixed name. Two constant tables hold the names in
 * the order of the alternatives, and each lookup function indexes its own table with the number
 * that index() returns. Nothing is allocated per call: the returned views point at string
 * literals, so they stay valid for the life of the program. The functions change no state, so
 * threads may call them side by side. The order is what must be kept in step: a command or event
 * type that is added, removed or moved needs the same change in its table.
 */
#include <array>

#include "worker/worker_command.hpp"
#include "worker/worker_event.hpp"

namespace qov {

namespace {

// Position is the only link between a name and its command, so the order must follow the
// alternatives of WorkerCommand. A name put in the wrong place shifts those after it and still
// compiles, because the strings are not compared with the types. The size is written out: a 46th
// name without raising it is a compile error, while raising it without adding a name leaves an
// empty view in the last place. For example, index 0 gives "Login", 3 gives "EnterDialog" and 44,
// the last, gives "Shutdown".
constexpr std::array<std::string_view, 45> kCommandNames = {"Login",
                                                            "Logout",
                                                            "ResyncAll",
                                                            "EnterDialog",
                                                            "LoadOlderHistory",
                                                            "SendMessage",
                                                            "EditMessage",
                                                            "DeleteMessage",
                                                            "SetReaction",
                                                            "ForwardMessage",
                                                            "SearchForwardTargets",
                                                            "SendTyping",
                                                            "SearchInChat",
                                                            "LoadMessageContext",
                                                            "SetMessagePin",
                                                            "LoadPins",
                                                            "UploadFiles",
                                                            "DownloadFile",
                                                            "RenameChat",
                                                            "MuteChat",
                                                            "PinChat",
                                                            "LeaveChat",
                                                            "DeleteChat",
                                                            "CreateChat",
                                                            "MarkRead",
                                                            "SearchUsers",
                                                            "RefreshFolders",
                                                            "PersonalFoldersOp",
                                                            "ChooseFolder",
                                                            "LoadNextFolderPage",
                                                            "LoadChatInfo",
                                                            "SetUnreadMark",
                                                            "ReadAll",
                                                            "SaveNotificationPrefs",
                                                            "SetWindowActive",
                                                            "PlayVoice",
                                                            "StartRecording",
                                                            "SendRecording",
                                                            "ListenRecording",
                                                            "SearchMembers",
                                                            "UpdateMembers",
                                                            "SaveDescription",
                                                            "SaveDraft",
                                                            "LoadDrafts",
                                                            "Shutdown"};

// The rule of position holds here for WorkerEvent, with valid indexes from 0 to 49. Pairs of names
// do not follow one pattern, so copy the order from the type rather than guess it:
// MessageContextFailed (20) stands before MessageContextLoaded (21), yet ImagePreviewReady (26)
// stands before ImagePreviewFailed (27). A new event's name goes where its alternative stands in
// the type, which need not be the end.
constexpr std::array<std::string_view, 50> kEventNames = {"SignedOut",
                                                          "LoginLinkReady",
                                                          "SignedIn",
                                                          "SessionReady",
                                                          "PersonalFoldersLoaded",
                                                          "PersonalFoldersSaved",
                                                          "ChatsLoaded",
                                                          "DialogSwitched",
                                                          "DialogOpened",
                                                          "MessagesMerged",
                                                          "MessagesRemoved",
                                                          "OlderPageLoaded",
                                                          "ReadersLoaded",
                                                          "SendResult",
                                                          "DeleteResult",
                                                          "EditResult",
                                                          "ReactionResult",
                                                          "ForwardResult",
                                                          "ForwardCandidates",
                                                          "ChatSearchResult",
                                                          "MessageContextFailed",
                                                          "MessageContextLoaded",
                                                          "PinsLoaded",
                                                          "PinResult",
                                                          "UploadFinished",
                                                          "DownloadResult",
                                                          "ImagePreviewReady",
                                                          "ImagePreviewFailed",
                                                          "ChatActionResult",
                                                          "ConnectionStatus",
                                                          "UsersFound",
                                                          "SessionExpired",
                                                          "AvatarLoaded",
                                                          "FoldersLoaded",
                                                          "FolderPageLoaded",
                                                          "ChatInfoLoaded",
                                                          "MarkedUnread",
                                                          "ReadAllProgress",
                                                          "ReadAllFinished",
                                                          "NotificationPrefsLoaded",
                                                          "NotificationClicked",
                                                          "PlaybackEvent",
                                                          "RecordingEvent",
                                                          "VoiceSent",
                                                          "MemberSearchResults",
                                                          "MembersChanged",
                                                          "DescriptionSaved",
                                                          "OwnUserUpdated",
                                                          "CacheWriteStatus",
                                                          "DraftsLoaded"};

}  // namespace

// The lookup depends on the kind of command alone and does not look at the data it carries, so two
// SendMessage commands with different texts give the same name and no message text gets into the
// result. The operator[] of std::array checks no bounds, so index() must be below 45.
std::string_view worker_command_name(const WorkerCommand& command) {
  return kCommandNames[command.index()];
}

// Works like worker_command_name but over the event table, so index() must be below 50. The view
// does not refer to the event itself, which may be moved from or destroyed while the name is still
// in use. For example, an event whose index() is 49 gives "DraftsLoaded".
std::string_view worker_event_name(const WorkerEvent& event) {
  return kEventNames[event.index()];
}

}  // namespace qov
