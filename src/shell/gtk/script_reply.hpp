#pragma once
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "commands/dispatcher.hpp"

namespace zelvik {

// Answers one page call, exactly once, from any thread; the answer itself is
// handed to WebKit on the main thread as {"ok":value} or {"err":text}.
class ScriptReply : public Responder {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply() override;
  void resolve(std::string value_json) override;
  void reject(std::string text) override;

 private:
  void send(std::string envelope);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace zelvik
