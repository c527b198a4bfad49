#pragma once
// The order in which a set starts its files. A mirror holds a client to a
// request rate as well as the line holds it to a byte rate: a set started
// largest first spends its first seconds on a few bandwidth-bound files
// while the host's request rate goes unused, and ends on hundreds of small
// files that run at that rate alone on an emptying line. Started in the
// index's order instead, a large file may start last and end the set alone.
// So the files fetched in ranges start first (they are the longest to end),
// and then each next file comes from whichever end of the rest, by size,
// keeps the bytes started in step with the requests started: the small
// files use the request rate while the large ones fill the line, and the
// set ends on files of its middle size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvik {

// The indexes of `sizes` in the order their files start; a size of 0 is an
// unknown one. Files of equal size keep their order in the set.
std::vector<size_t> start_order(std::span<const uint64_t> sizes);

}  // namespace zelvik
