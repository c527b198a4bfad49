#pragma once
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/gtk/page_events.hpp"

namespace zelvik {

// Answers one page call, exactly once, from any thread; the answer itself is
// handed to WebKit on the main thread as {"ok":value} or {"err":text}, behind
// every event queued for the page before it.
class ScriptReply : public Responder {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, PageEvents::Order order);
  ~ScriptReply() override;
  void resolve(std::string value_json) override;
  void reject(std::string text) override;

 private:
  void send(std::string envelope);

  WebKitScriptMessageReply* reply_;
  PageEvents::Order order_;
  std::atomic<bool> answered_{false};
};

}  // namespace zelvik
