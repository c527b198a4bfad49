#pragma once
#include <expected>
#include <string>
#include <utility>

namespace zelvik {

// What kind of failure a value below the command edge carries. Code that
// decides by a failure (retry, cache-busting, keeping or dropping a part file)
// reads this kind; the player's sentence beside it is never parsed.
enum class FailureKind {
  Other,           // nothing to decide by
  Cancelled,       // stopped by the player's cancel flag
  Transport,       // no connection, or the exchange broke before an answer
  HttpStatus,      // the server answered outside 2xx (see Failure::status)
  BodyCut,         // the answer broke off while its body was read
  TooLarge,        // the answer is, or says it is, longer than allowed
  Unparsable,      // the answer's body is not what it should be
  DigestMismatch,  // the bytes do not have the expected digest
  SizeMismatch,    // the bytes are not the expected length
  Disk,            // the disk refused a read or a write
};

// A failure with its kind and the player's sentence.
struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string text;
  int status = 0;  // the HTTP status of a FailureKind::HttpStatus failure

  static Failure http_status(int status, std::string text) {
    return {FailureKind::HttpStatus, std::move(text), status};
  }
  bool is_status(int code) const { return kind == FailureKind::HttpStatus && status == code; }
};

// A value, or the typed failure that prevented it.
template <class T>
using TypedResult = std::expected<T, Failure>;

inline std::unexpected<Failure> fail_as(FailureKind kind, std::string text) {
  return std::unexpected<Failure>(Failure{kind, std::move(text)});
}

}  // namespace zelvik
