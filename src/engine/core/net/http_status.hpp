#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty for
// a status without one. Taken from a fixed table rather than from the answer,
// because HTTP/2 answers carry no reason phrase at all.
std::string_view reason_phrase(int status);

// "404 Not Found"; just the number for a status without a standard phrase.
std::string status_text(int status);

}  // namespace zelvik
