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
class PageCallReply : public Responder {
 public:
  PageCallReply(WebKitURISchemeRequest* request, PageEvents::Order order);
  ~PageCallReply() override;
  void resolve(std::string value_json) override;
  void reject(std::string text) override;

 private:
  void send(std::string envelope);

  WebKitURISchemeRequest* request_;
  PageEvents::Order order_;
  std::atomic<bool> answered_{false};
};

}  // namespace zelvik
