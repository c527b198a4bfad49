#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace zelvik {

// `size` random bytes from the operating system's source, else from the
// cryptographic library's generator. When both fail no secret can be made:
// that is an unrecoverable fault (a panic).
std::string secure_random_bytes(size_t size);

// Where code that makes keys, nonces and identities gets its random bytes.
using RandomBytesFn = std::function<std::string(size_t size)>;

}  // namespace zelvik
