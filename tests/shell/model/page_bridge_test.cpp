/*
 * Sends page calls through the bridge and records the answers in the order the page gets them. A
 * call is decoded, checked against the permissions and passed to the command or window hook; its
 * reply then waits its turn on the hand-run main thread. Events go out through a standing "events"
 * request, and an answer may not overtake events queued before it.
 */
#include "shell/model/page_bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zelvik {
namespace {

// The shell's main thread, run by hand: jobs wait until the test runs them.
struct ManualMainThread {
  std::deque<std::function<void()>> jobs;
  MainThreadPost post() {
    // The returned function keeps a pointer to this object, which must outlive the bridge that
    // uses it.
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run_all() {
    while (!jobs.empty()) {
      // Taken off the queue before it runs, since a job may post further jobs; the loop then runs
      // those as well.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

struct BridgeFixture {
  // Stands before the bridge, which gets its post function from it; the lists that hooks and
  // answers write to are also built first.
  ManualMainThread main;
  PermissionTable permissions = resolve_permissions();
  std::vector<std::string> answers;  // in the order the page got them
  std::vector<std::string> window_operations;
  PageBridge bridge{permissions,
                    PageBridgeHooks{[](CommandCall call) {
                                      // False means that no such command exists here.
                                      if (call.name != "app_version") return false;
                                      // The reply takes JSON text, hence the inner quotes: they
                                      // end up in {"ok":"1.0.6"}.
                                      call.reply->resolve("\"1.0.6\"");
                                      return true;
                                    },
                                    [this](std::string_view key) {
                                      window_operations.emplace_back(key);
                                      // Any other window key is recorded and then refused, which
                                      // the page sees as "not found".
                                      return key == kWindowMinimize;
                                    },
                                    {}},
                    false, main.post()};

  BridgeFixture() { bridge.events().attach(true); }
  PageAnswer answer(const std::string& tag) {
    // The tag is copied into the function, because an answer can come long after the call that
    // asked for it.
    return [this, tag](const std::string& text) { answers.push_back(tag + " " + text); };
  }
  void invoke(const std::string& tag, const std::string& body, bool from_page = true) {
    bridge.call(PageCall{"invoke", body, from_page}, answer(tag));
    main.run_all();
  }
};

TEST(PageBridge, CallsAreDecodedCheckedAndAnsweredOnce) {
  BridgeFixture f;
  f.invoke("version", R"({"cmd":"app_version","args":{}})");
  f.invoke("stranger", R"({"cmd":"app_version","args":{}})", false);
  f.invoke("unlisted", R"({"cmd":"format_disk"})");
  f.invoke("broken", R"({"cmd":"app_version","cmd":"x"})");
  f.invoke("minimize", R"({"cmd":"window:minimize"})");
  // Passes the permission check and reaches the hook, so its error differs from that of a command
  // not allowed.
  f.invoke("close", R"({"cmd":"window:close"})");
  f.invoke("unlisten", R"({"cmd":"event:unlisten","args":{"event":"x","id":1}})");
  // Sent without running the main thread: this answer is still waiting when the next call is
  // answered on the spot, so the two appear in reverse order.
  f.bridge.call(PageCall{"nonsense", "", true}, f.answer("nonsense"));
  f.bridge.call(PageCall{"events", "", false}, f.answer("stranger-events"));
  f.main.run_all();
  EXPECT_EQ(f.answers, (std::vector<std::string>{
                           R"(version {"ok":"1.0.6"})",
                           R"(stranger {"err":"Command app_version not allowed by ACL"})",
                           R"(unlisted {"err":"Command format_disk not allowed by ACL"})",
                           R"(broken {"err":"Некорректный вызов команды."})",
                           R"(minimize {"ok":null})",
                           R"(close {"err":"Command window:close not found"})",
                           R"(unlisten {"ok":null})",
                           "stranger-events []",  // at once: there is nothing to wait for
                           R"(nonsense {"err":"Некорректный вызов команды."})",
                       }));
  // Both keys reached the hook, also the one it refused.
  EXPECT_EQ(f.window_operations, (std::vector<std::string>{"window:minimize", "window:close"}));
}

TEST(PageBridge, AnAnswerWaitsForTheEventsQueuedBeforeItAndAReplacedPageDropsThem) {
  BridgeFixture f;
  f.invoke("listen", R"({"cmd":"event:listen","args":{"event":"x"}})");
  // Stands until an event comes: "1" uses it up, "unheard" has no listener and leaves no trace,
  // and "2" has to wait for the next request.
  f.bridge.call(PageCall{"events", "", true}, f.answer("batch1"));
  f.bridge.events().emit("x", "1");
  f.bridge.events().emit("unheard", "0");
  f.bridge.events().emit("x", "2");
  f.invoke("version", R"({"cmd":"app_version","args":{}})");
  // "2" came while nothing stood on the channel: the answer behind it waits.
  EXPECT_EQ(f.answers, (std::vector<std::string>{"listen {\"ok\":1}", R"(batch1 [["x","1"]])"}));
  // Takes "2" along, which frees the version answer held behind it; the order in the list proves
  // that the event came first.
  f.bridge.call(PageCall{"events", "", true}, f.answer("batch2"));
  f.main.run_all();
  EXPECT_EQ(f.answers, (std::vector<std::string>{"listen {\"ok\":1}", R"(batch1 [["x","1"]])",
                                                 R"(batch2 [["x","2"]])", R"(version {"ok":"1.0.6"})"}));

  f.answers.clear();
  f.bridge.call(PageCall{"events", "", true}, f.answer("old page"));
  f.bridge.events().emit("x", "3");  // delivered to the standing request...
  f.bridge.events().emit("x", "4");  // ...and this one waits for the next
  f.main.run_all();
  // Drops "4", which was queued for the old page. Were it kept, the next answer would stay behind
  // it, as no events request stands any more.
  f.bridge.events().page_replaced();
  f.invoke("after", R"({"cmd":"app_version","args":{}})");
  EXPECT_EQ(f.answers, (std::vector<std::string>{R"(old page [["x","3"]])", R"(after {"ok":"1.0.6"})"}));
}

}  // namespace
}  // namespace zelvik
