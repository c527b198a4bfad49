/*
 * Fetches one JSON document over HTTP with a bounded size and a few attempts, and reads one from
 * disk. fetch_json runs the loop: attempt_json does one request and sorts its failure into a kind,
 * worth_retrying decides from that kind, and the sleep seam spaces the attempts. Network bodies
 * and file texts both go through parse_json_bounded, so the same nesting and NUL rules hold for
 * both. The cancel flag is shared with the request in flight and is read again around each
 * attempt.
 */
#include "engine/core/json/json_fetch.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "base/failure.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/worker_pool.hpp"

namespace zelvik {

bool real_bounded_wait(const std::shared_future<void>& done, std::chrono::milliseconds limit) {
  return done.wait_for(limit) == std::future_status::ready;
}

void post_to_worker_pool(std::function<void()> job) { worker_pool().post(std::move(job)); }

// Both divisions round down: 16 MiB reads as 16, and a limit of 1.5 MiB would read as 1.
std::string body_limit_text(uint64_t limit) {
  constexpr uint64_t kMiB = 1024 * 1024;
  if (limit >= kMiB) return fmt::format("ответ больше {} МБ", limit / kMiB);
  return fmt::format("ответ больше {} КБ", limit / 1024);
}

Result<std::string> read_body_limited(HttpResponse& response, uint64_t limit) {
  // A declared length over the limit is refused before a byte is read. The length may be absent,
  // so the loop below counts what really arrives as well.
  if (auto declared = response.content_length(); declared && *declared > limit) {
    return fail(body_limit_text(limit));
  }
  std::string body;
  for (;;) {
    auto piece = response.next_chunk();
    if (!piece) return fail(network_error_text(piece.error()));
    // An empty optional is the end of the body, while an error above is a failed read.
    if (!*piece) return body;
    // Compared by subtraction so that the sum cannot overflow; body.size() never passes the limit,
    // so the difference cannot wrap. With a limit of 10 and 7 bytes held, a piece of 3 is taken
    // and one of 4 is refused.
    if ((*piece)->size() > limit - body.size()) return fail(body_limit_text(limit));
    body += **piece;
  }
}

namespace {

bool cancelled(const JsonFetchSeams& seams) { return seams.cancel != nullptr && seams.cancel->load(); }

TypedResult<nlohmann::json> attempt_json(const std::string& url, const JsonFetchSeams& seams) {
  HttpRequest request{.url = url, .timeout = kJsonRequestTimeout, .cancel = seams.cancel};
  auto response = http_client()->send(std::move(request));
  if (!response) {
    return fail_as(FailureKind::Transport, fmt::format("{} — {}", network_error_text(response.error()), url));
  }
  int status = response->status();
  if (status < 200 || status > 299) {
    return std::unexpected(
        Failure::http_status(status, fmt::format("{} от {}", response->status_text(), url)));
  }
  // Checked here as well as in read_body_limited so that a declared oversize gets the kind
  // TooLarge, which ends fetch_json without another attempt.
  if (auto declared = response->content_length(); declared && *declared > kJsonSizeLimit) {
    return fail_as(FailureKind::TooLarge, fmt::format("{} — {}", body_limit_text(kJsonSizeLimit), url));
  }
  auto body = read_body_limited(*response, kJsonSizeLimit);
  if (!body) return fail_as(FailureKind::BodyCut, fmt::format("ответ оборвался: {} — {}", body.error(), url));
  auto document = parse_json_bounded(*body);
  if (!document) {
    return fail_as(FailureKind::Unparsable, fmt::format("неожиданный ответ: {} — {}", document.error(), url));
  }
  return std::move(*document);
}

// Transport failures, broken or unparsable bodies, 429 and 5xx answers may
// pass on the next attempt; the rest will not.
bool worth_retrying(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::Transport:
    case FailureKind::BodyCut:
    case FailureKind::Unparsable:
      return true;
    case FailureKind::HttpStatus:
      return failure.status == 429 || (failure.status >= 500 && failure.status <= 599);
    default:
      return false;
  }
}

}  // namespace

Result<nlohmann::json> fetch_json(const std::string& url, const JsonFetchSeams& seams) {
  std::string last_error;
  for (int attempt = 1; attempt <= kJsonAttempts; ++attempt) {
    // A cancel raised during the sleep of the previous round is caught here, before another
    // request is sent.
    if (cancelled(seams)) return fail(std::string(kLaunchCancelledText));
    auto document = attempt_json(url, seams);
    if (document) return std::move(*document);
    // A body cut by the cancel reads as a broken one: the flag tells.
    if (cancelled(seams)) return fail(std::string(kLaunchCancelledText));
    if (!worth_retrying(document.error())) return fail(std::move(document.error().text));
    last_error = std::move(document.error().text);
    // The waits are 400 ms and then 800 ms; the third failure is returned without a wait.
    if (attempt < kJsonAttempts) seams.sleep(kJsonRetryStep * attempt);
  }
  return fail(std::move(last_error));
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty text, which does not parse, so it ends as nothing, like a broken
  // one.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  auto document = parse_json_bounded(text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace zelvik
