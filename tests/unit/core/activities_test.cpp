// The register of running activities: what may start beside what, the stops it hands out,
// what Cancel and the window's end see, and the wait for the threads that work for them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/activities.h"

namespace tarvsd {
namespace {

using K = ActivityKind;
using namespace std::chrono_literals;

TEST(ActivitiesTest, WhatMayStartBesideWhat) {
  struct Case {
    K starting, running;
    bool refused;
  };
  const Case cases[] = {
      // Play waits for every install and for the self-update.
      {K::Play, K::SelfUpdate, true},
      {K::Play, K::PatchInstall, true},
      {K::Play, K::PatchRevert, true},
      {K::Play, K::ModuleInstall, true},
      {K::Play, K::ModuleRepair, true},
      {K::Play, K::Shaders, true},
      {K::Play, K::Play, true},
      {K::Play, K::Diagnostics, false},
      // Two installs never run at once.
      {K::ModuleInstall, K::PatchInstall, true},
      {K::Shaders, K::ModuleInstall, true},
      {K::PatchInstall, K::SelfUpdate, true},
      {K::SelfUpdate, K::ModuleRepair, true},
      {K::ModuleInstall, K::ModuleInstall, true},
      // Nothing changes the game's files under a Play; the launcher's own file may change.
      {K::ModuleInstall, K::Play, true},
      {K::PatchRevert, K::Play, true},
      {K::SelfUpdate, K::Play, false},
      // Diagnostics only read: beside anything, but once at a time.
      {K::Diagnostics, K::Play, false},
      {K::Diagnostics, K::SelfUpdate, false},
      {K::Diagnostics, K::Diagnostics, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(activity_name(c.starting)) + " while " + activity_name(c.running));
    Activities activities;
    Activities::Started first = activities.try_start(c.running);
    ASSERT_TRUE(first);
    EXPECT_EQ(activities.refusal(c.starting).empty(), !c.refused);
    Activities::Started second = activities.try_start(c.starting);
    EXPECT_EQ(!second, c.refused);
    EXPECT_EQ(second.refusal.empty(), !c.refused);
  }
}

TEST(ActivitiesTest, PlayIsRefusedWithAClearWordUntilTheSelfUpdateEnds) {
  Activities activities;
  Activities::Started update = activities.try_start(K::SelfUpdate);
  const Activities::Started play = activities.try_start(K::Play);
  EXPECT_FALSE(play);
  EXPECT_EQ(play.refusal, "Wait until the launcher update has finished.");
  EXPECT_TRUE(activities.running(K::SelfUpdate));

  update.activity.end();
  EXPECT_FALSE(activities.running(K::SelfUpdate));
  Activities::Started again = activities.try_start(K::Play);
  EXPECT_TRUE(again);
  // Dropping the handle ends it too.
  { Activity moved = std::move(again.activity); }
  EXPECT_TRUE(activities.none_running());
}

TEST(ActivitiesTest, CancelStopsTheLatestThatMayBeStoppedAndTheEndStopsThemAll) {
  Activities activities;
  std::vector<std::string> stopped;
  int changes = 0;
  activities.on_change([&] { ++changes; });
  Activities::Started play = activities.try_start(K::Play, [&] { stopped.push_back("play"); });
  Activities::Started diag = activities.try_start(K::Diagnostics, [&] { stopped.push_back("diagnostics"); });
  EXPECT_EQ(changes, 2);

  Activities::Cancellable offer = activities.cancellable();
  EXPECT_EQ(offer.kind, K::Diagnostics);
  // Once it may no longer be stopped, Cancel goes to the one before it.
  diag.activity.set_cancellable(false);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(activities.cancellable().kind, K::Play);
  activities.cancel(offer.id);
  EXPECT_TRUE(stopped.empty()) << "an activity that may not be stopped ignores Cancel";
  activities.cancel(activities.cancellable().id);
  EXPECT_EQ(stopped, std::vector<std::string>{"play"});

  // The launcher's end stops everything, the latest first, whatever Cancel may do.
  stopped.clear();
  activities.stop_all();
  EXPECT_EQ(stopped, (std::vector<std::string>{"diagnostics", "play"}));

  // Without a stop there is nothing to cancel.
  play.activity.end();
  diag.activity.set_stop({});
  diag.activity.set_cancellable(true);
  EXPECT_EQ(activities.cancellable().id, 0u);
}

TEST(ActivitiesTest, TheCloseQuestionIsTheLatestActivitysOwn) {
  Activities activities;
  EXPECT_EQ(activities.close_question(), "");
  Activities::Started play = activities.try_start(K::Play);
  EXPECT_EQ(activities.close_question(), "") << "a running game is left alone without asking";
  Activities::Started diag = activities.try_start(K::Diagnostics);
  EXPECT_EQ(activities.close_question(), "The diagnostic files are being gathered. Stop it and quit?");
  diag.activity.set_close_question("Stop gathering and quit?");
  EXPECT_EQ(activities.close_question(), "Stop gathering and quit?");
  diag.activity.end();
  play.activity.end();
  Activities::Started module = activities.try_start(K::ModuleInstall);
  EXPECT_EQ(activities.close_question(), "A download is running. Stop it and quit?");
}

// The end waits for the threads that work for an activity, not only for the activity: the
// owner may have ended it while its job still runs.
TEST(ActivitiesTest, TheWaitLastsUntilEveryLeaseIsGone) {
  Activities activities;
  Activities::Started install = activities.try_start(K::ModuleInstall);
  std::atomic<bool> release{false};
  std::thread worker([lease = install.activity.lease(), &release]() mutable {
    while (!release) std::this_thread::sleep_for(1ms);
    lease.reset();
  });
  install.activity.end();
  EXPECT_TRUE(activities.none_running());
  EXPECT_FALSE(activities.idle());
  EXPECT_FALSE(activities.wait_idle(50ms));
  release = true;
  EXPECT_TRUE(activities.wait_idle(60s));
  worker.join();
}

// A lease may be dropped by a detached thread after the register has gone.
TEST(ActivitiesTest, ALeaseOutlivesTheRegister) {
  Activities::Lease lease;
  {
    Activities activities;
    Activities::Started s = activities.try_start(K::Shaders);
    lease = s.activity.lease();
  }
  lease.reset();
}

}  // namespace
}  // namespace tarvsd
