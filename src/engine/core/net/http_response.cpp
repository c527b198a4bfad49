/*
 * Presents a running transfer as an answer: status, headers and body chunks are read from the
 * owned HttpTransfer, while the visited URLs are kept here.
 */
#include "engine/core/net/http_response.hpp"

#include "engine/core/net/detail/http_transfer.hpp"
#include "engine/core/net/http_status.hpp"

namespace zelvik {

HttpResponse::HttpResponse(std::unique_ptr<HttpTransfer> transfer, std::vector<std::string> visited)
    : transfer_(std::move(transfer)), visited_(std::move(visited)) {}
// Defaulted here because the header only declares HttpTransfer, and unique_ptr needs the complete
// type to delete it.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return transfer_->status(); }
// Qualified because the member of the same name hides the free function.
std::string HttpResponse::status_text() const { return zelvik::status_text(status()); }
std::optional<uint64_t> HttpResponse::content_length() const { return transfer_->content_length(); }
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return transfer_->header(name);
}
std::string_view HttpResponse::protocol() const { return transfer_->protocol(); }

NetworkResult<std::optional<std::string>> HttpResponse::next_chunk() { return transfer_->next_chunk(); }

}  // namespace zelvik
