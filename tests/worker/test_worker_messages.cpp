#include <gtest/gtest.h>

#include "worker/worker_command.hpp"
#include "worker/worker_event.hpp"

namespace qov {
namespace {

// A name table out of step with the variant would mislabel every log line after the gap.
TEST(WorkerMessageNames, FirstAndLastVariantsKeepTheirNames) {
  EXPECT_EQ(worker_command_name(cmd::Login{}), "Login");
  EXPECT_EQ(worker_command_name(cmd::PersonalFoldersOp{}), "PersonalFoldersOp");
  EXPECT_EQ(worker_command_name(cmd::MarkRead{}), "MarkRead");
  EXPECT_EQ(worker_command_name(cmd::Shutdown{}), "Shutdown");
  EXPECT_EQ(worker_event_name(ev::SignedOut{}), "SignedOut");
  EXPECT_EQ(worker_event_name(ev::DialogOpened{}), "DialogOpened");
  EXPECT_EQ(worker_event_name(ev::PlaybackEvent{}), "PlaybackEvent");
  EXPECT_EQ(worker_event_name(ev::RecordingEvent{}), "RecordingEvent");
  EXPECT_EQ(worker_event_name(ev::DescriptionSaved{}), "DescriptionSaved");
}

}  // namespace
}  // namespace qov
