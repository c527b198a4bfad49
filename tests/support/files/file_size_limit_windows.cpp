#ifdef _WIN32
#include <gtest/gtest.h>

#include "support/files/file_size_limit.hpp"

namespace zelvik::test {

// Windows has no per-process limit on a file's size, so no write can be made
// to fail halfway: the tests that need one are left out of the Windows pass
// (tests/windows.cmake), and one that is run anyway fails here.
FileSizeLimit::FileSizeLimit(uint64_t) { ADD_FAILURE() << "no file size limit on Windows"; }

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace zelvik::test
#endif
