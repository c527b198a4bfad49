#include "shell/model/page_call_reply.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace zelvik {

PageCallReply::PageCallReply(PageAnswer answer, PageEvents::Order order, MainThreadPost post)
    : answer_(std::move(answer)), order_(std::move(order)), post_(std::move(post)) {}

PageCallReply::~PageCallReply() {
  // The last holder may be a worker thread; the web view's objects are released on the main thread.
  if (answer_) post_([answer = std::move(answer_)] {});
}

void PageCallReply::resolve(std::string value_json) { send("{\"ok\":" + value_json + "}"); }

void PageCallReply::reject(std::string text) {
  using nlohmann::json;
  send("{\"err\":" + json(std::move(text)).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
}

void PageCallReply::send(std::string envelope) {
  if (answered_.exchange(true)) return;
  // Once answered, the answer travels with its job and is dropped on the main thread.
  post_([answer = std::exchange(answer_, nullptr), order = order_, envelope = std::move(envelope)]() mutable {
    order.after_queued([answer = std::move(answer), envelope = std::move(envelope)] { answer(envelope); });
  });
}

}  // namespace zelvik
