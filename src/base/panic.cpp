#include "base/panic.hpp"

#include <execinfo.h>

namespace zelvik {

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message), where_(where) {
  frames_.resize(64);
  frames_.resize(size_t(backtrace(frames_.data(), int(frames_.size()))));
}

}  // namespace zelvik
