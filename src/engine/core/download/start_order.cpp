#include "engine/core/download/start_order.hpp"

#include <algorithm>
#include <functional>

#include "engine/core/download/download_set.hpp"

namespace zelvik {

std::vector<size_t> start_order(std::span<const uint64_t> sizes) {
  // Both ends of the set by size, files of one size in their order in the set.
  std::vector<size_t> largest(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) largest[i] = i;
  std::vector<size_t> smallest = largest;
  auto size_of = [&](size_t i) { return sizes[i]; };
  std::ranges::stable_sort(largest, std::greater<>(), size_of);
  std::ranges::stable_sort(smallest, std::less<>(), size_of);
  // A file fetched in ranges is as many requests as its ranges.
  auto requests = [&](size_t i) { return fetched_in_ranges(sizes[i]) ? range_count(sizes[i]) : uint64_t{1}; };
  double all_bytes = 0, all_requests = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    all_bytes += static_cast<double>(sizes[i]);
    all_requests += static_cast<double>(requests(i));
  }
  std::vector<size_t> order;
  order.reserve(sizes.size());
  std::vector<bool> started(sizes.size());
  double bytes = 0, asked = 0;
  auto take = [&](size_t i) {
    order.push_back(i);
    started[i] = true;
    bytes += static_cast<double>(sizes[i]);
    asked += static_cast<double>(requests(i));
  };
  auto next_of = [&](const std::vector<size_t>& end, size_t& at) {
    while (started[end[at]]) ++at;
    return end[at];
  };
  size_t large = 0, small = 0;
  while (order.size() < sizes.size()) {
    const size_t largest_left = next_of(largest, large);
    // Bytes behind the requests (or even with them) take the largest left.
    if (fetched_in_ranges(sizes[largest_left]) || bytes * all_requests <= asked * all_bytes) {
      take(largest_left);
    } else {
      take(next_of(smallest, small));
    }
  }
  return order;
}

}  // namespace zelvik
