#pragma once
// Text messages on their way out: each send until its result, and a failed send's text given back to
// its dialog. Nothing typed is lost on the way: a failure always returns the text, and a resend of
// that very text keeps the first attempt's UUID, so a portal that stored the first attempt (its answer
// was lost) answers with that copy instead of storing a second.
#include <cstdint>
#include <optional>
#include <string>

namespace qov {

// A send handed to the worker whose result has not come back yet.
struct OutgoingSend {
  std::string dialog_id;
  std::string text;
  std::optional<std::int64_t> reply_to;
  std::string uuid;
};

// A failed send whose text went back into its dialog's composer (or unsent text).
struct ReturnedSend {
  std::string text;
  std::optional<std::int64_t> reply_to;
  std::string uuid;
  std::string error;  // the failure, shown when the user comes back to the dialog
  bool error_shown = false;
};

}  // namespace qov
