/*
 * Builds chains of transport failures and turns them into the text a player sees. Each wrapper
 * owns the failure beneath it through `cause`; the text quotes the innermost one and adds a hint
 * picked from its wording and from the flags.
 */
#include "engine/core/net/network_error.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace zelvik {

// The wrapper's own flags stay false; a time-out inside it is still found because timed_out walks
// the chain.
NetworkError NetworkError::wrapping(std::string text, NetworkError inner) {
  NetworkError outer;
  outer.text = std::move(text);
  outer.cause = std::make_shared<const NetworkError>(std::move(inner));
  return outer;
}

const NetworkError& NetworkError::root_cause() const {
  const NetworkError* error = this;
  while (error->cause) error = error->cause.get();
  return *error;
}

bool NetworkError::timed_out() const {
  for (const NetworkError* error = this; error != nullptr; error = error->cause.get()) {
    if (error->timeout) return true;
  }
  return false;
}

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The first match wins, so the order matters: "tls handshake timed out" gets the certificate hint,
// not the time-out one. `lower_cause` must already be in lower case, as the words searched for
// are.
std::string_view hint_for(const NetworkError& error, std::string_view lower_cause) {
  if (contains_any(lower_cause, {"certificate", "tls", "handshake"})) {
    return " — соединение подменяет антивирус или прокси: отключи проверку HTTPS/SSL или добавь "
           "лаунчер в исключения";
  }
  if (contains_any(lower_cause, {"dns", "failed to lookup", "resolve"})) {
    return " — адрес сервера не определился: проверь DNS, VPN и антивирус";
  }
  if (error.timed_out() || contains_any(lower_cause, {"timed out"})) {
    return " — сервер не ответил вовремя: проверь интернет и VPN";
  }
  if (error.connect) return " — соединение не установилось: проверь брандмауэр, VPN и антивирус";
  return "";
}

}  // namespace

std::string network_error_text(const NetworkError& error) {
  const std::string& cause = error.root_cause().text;
  return fmt::format("нет связи ({}{})", cause, hint_for(error, ascii_lower(cause)));
}

}  // namespace zelvik
