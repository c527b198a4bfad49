#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// Game output and log files as text: valid UTF-8 as it is (a byte-order mark
// kept); otherwise by its byte-order mark UTF-8, UTF-16LE or UTF-16BE; anything
// else as windows-1251, the code page Russian Windows games write. Malformed
// sequences become U+FFFD; never fails.
std::string decode_log_bytes(std::string_view bytes);

}  // namespace zelvik
