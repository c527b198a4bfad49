#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// Raises `flag` (a cancel, the launcher's quitting) once `server` has been
// asked for `path`, whose answer `gate` holds, and then waits for the call
// under test to end. A call that ignored the flag would wait for the held
// answer forever: after 30 s the gate is opened for it, and ended_by_flag()
// says so.
class RaisedWhileHeld {
 public:
  RaisedWhileHeld(FixtureServer& server, std::string path, std::atomic<bool>& flag,
                  std::shared_ptr<Gate> gate);
  ~RaisedWhileHeld();
  RaisedWhileHeld(const RaisedWhileHeld&) = delete;
  RaisedWhileHeld& operator=(const RaisedWhileHeld&) = delete;

  // Call once the call under test has returned: true when it ended without
  // the gate being opened for it.
  bool ended_by_flag();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool gate_opened_ = false;
  std::thread raiser_;
};

}  // namespace zelvik::test
