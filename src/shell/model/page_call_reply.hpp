#pragma once
#include <atomic>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/model/page_call.hpp"
#include "shell/model/page_events.hpp"

namespace zelvik {

// Answers one page call, exactly once, from any thread; the answer itself is
// handed to the web view on the main thread as {"ok":value} or {"err":text},
// behind every event queued for the page before it.
class PageCallReply : public Responder {
 public:
  PageCallReply(PageAnswer answer, PageEvents::Order order, MainThreadPost post);
  ~PageCallReply() override;
  void resolve(std::string value_json) override;
  void reject(std::string text) override;

 private:
  void send(std::string envelope);

  PageAnswer answer_;
  PageEvents::Order order_;
  MainThreadPost post_;
  std::atomic<bool> answered_{false};
};

}  // namespace zelvik
