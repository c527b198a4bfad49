#pragma once
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "engine/core/json/json_fetch.hpp"

namespace zelvik {

// Network first; the copy in `cache` when the network fails (not when the
// fetch was cancelled: the cancel's failure then). Every fetched document
// rewrites the copy.
Result<nlohmann::json> fetch_json_cached(const std::string& url, const std::filesystem::path& cache,
                                         const JsonFetchSeams& seams = {});

// The copy when it reads, without any request; otherwise fetch_json_cached.
Result<nlohmann::json> json_cache_first(const std::string& url, const std::filesystem::path& cache,
                                        const JsonFetchSeams& seams = {});

// With a copy: a refresh runs detached on the worker pool and is waited for at
// most 4 s (a cancel, which also stops the refresh, ends the wait with its
// failure); a later refresh still rewrites the copy for the next call.
// Without one: fetch_json_cached.
Result<nlohmann::json> json_prefer_fresh(const std::string& url, const std::filesystem::path& cache,
                                         const JsonFetchSeams& seams = {});

// The copy as it is while younger than `max_age`; otherwise json_prefer_fresh.
Result<nlohmann::json> json_with_max_age(const std::string& url, const std::filesystem::path& cache,
                                         std::chrono::seconds max_age, const JsonFetchSeams& seams = {});

// Fetches the document and rewrites the copy; nothing on failure.
std::optional<nlohmann::json> refresh_json_cache(const std::string& url, const std::filesystem::path& cache,
                                                 const JsonFetchSeams& seams = {});

}  // namespace zelvik
