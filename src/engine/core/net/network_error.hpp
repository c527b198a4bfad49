#pragma once
#include <expected>
#include <memory>
#include <string>

namespace zelvik {

// A transport failure of the HTTP client (no connection, a broken exchange, a
// refused redirect, a time-out). It keeps its own display text, what kind of
// failure it is, and the underlying failure it came from.
struct NetworkError {
  std::string text;
  bool timeout = false;    // the client's own time-out or a system time-out
  bool connect = false;    // arose while the connection was being established
  bool cancelled = false;  // stopped by the caller's cancel flag
  std::shared_ptr<const NetworkError> cause = nullptr;

  // An error whose underlying failure is `inner`.
  static NetworkError wrapping(std::string text, NetworkError inner);

  // The innermost failure of the chain; the error itself when it has no cause.
  const NetworkError& root_cause() const;
  // True when this error or any error under it is a time-out.
  bool timed_out() const;
};

// "нет связи ({cause}{hint})": the innermost cause as it reads, followed by a
// hint for the player chosen from the kind of failure.
std::string network_error_text(const NetworkError& error);

}  // namespace zelvik

namespace zelvik {

// A value of the HTTP layer, or the transport failure that prevented it.
template <class T>
using NetworkResult = std::expected<T, NetworkError>;

}  // namespace zelvik
