/*
 * Sets a flag from a second thread once a request has been logged, then waits up to 30 s to be
 * told that the call is over, and opens the gate if it is not.
 */
#include "support/servers/raised_while_held.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace zelvik::test {

RaisedWhileHeld::RaisedWhileHeld(FixtureServer& server, std::string path, std::atomic<bool>& flag,
                                 std::shared_ptr<Gate> gate)
    : raiser_([this, &server, path = std::move(path), &flag, gate = std::move(gate)] {
        EXPECT_TRUE(server.wait_for_count(path, 1)) << path << " was never asked for";
        flag = true;
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; })) {
          gate_opened_ = true;
          gate->open();
        }
      }) {}

RaisedWhileHeld::~RaisedWhileHeld() { (void)ended_by_flag(); }

bool RaisedWhileHeld::ended_by_flag() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  // After the join no other thread writes gate_opened_, so it is read without the lock. joinable()
  // lets the destructor repeat this call.
  if (raiser_.joinable()) raiser_.join();
  return !gate_opened_;
}

}  // namespace zelvik::test
