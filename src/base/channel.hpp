#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvik {

// An unbounded many-to-one channel between threads. The channel closes for
// the receiver when the last sender is gone; a send fails once the receiver
// is gone.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    bool senders_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    // False when nobody will ever receive it.
    bool send(T item) const {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        state_->items.push_back(std::move(item));
      }
      state_->changed.notify_one();
      return true;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state)
        : state_(state), closer_(nullptr, [state](void*) {
            {
              std::lock_guard lock(state->mutex);
              state->senders_gone = true;
            }
            state->changed.notify_all();
          }) {}
    std::shared_ptr<State> state_;
    std::shared_ptr<void> closer_;  // shared by copies; the last one closes
  };

  class Receiver {
   public:
    enum class Outcome { Item, TimedOut, Closed };
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->items.clear();
    }

    // Waits up to `limit` for an item (without a limit: until one comes or
    // the channel closes); queued items come before the close.
    Outcome receive_for(std::optional<std::chrono::milliseconds> limit, std::optional<T>& item) {
      std::unique_lock lock(state_->mutex);
      const auto ready = [&] { return !state_->items.empty() || state_->senders_gone; };
      if (limit) {
        state_->changed.wait_for(lock, *limit, ready);
      } else {
        state_->changed.wait(lock, ready);
      }
      if (!state_->items.empty()) {
        item = std::move(state_->items.front());
        state_->items.pop_front();
        return Outcome::Item;
      }
      return state_->senders_gone ? Outcome::Closed : Outcome::TimedOut;
    }

    // An item already queued, without waiting.
    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace zelvik
