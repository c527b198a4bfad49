/*
 * Stands in for the site's post address and, separately, reads the updater log back as plain
 * texts. The constructor routes the site host to the fixture server and sets a success answer,
 * which answer_posts replaces. What was posted is read from the server's request log, filtered by
 * path.
 */
#include "support/services/fake_site.hpp"

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/site/site_post.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::test {

std::string site_host() { return std::string(kSiteHost); }

FakeSite::FakeSite() : server_(FixtureServer::Options{.host_names = {site_host()}}) {
  scope_.route(site_host() + ":443", server_.port());
  answer_posts(Reply::json(R"({"ok":true,"id":1})"));
}

void FakeSite::answer_posts(Reply reply) { server_.serve(std::string(kSitePostPath), std::move(reply)); }

std::vector<std::string> FakeSite::posted_bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : server_.requests()) {
    if (request.path == kSitePostPath) bodies.push_back(request.body);
  }
  return bodies;
}

size_t FakeSite::post_count() const { return server_.count(kSitePostPath); }

bool FakeSite::wait_for_posts(size_t n, std::chrono::milliseconds limit) const {
  return server_.wait_for_count(kSitePostPath, n, limit);
}

std::vector<std::string> updater_log_texts() {
  std::vector<std::string> texts;
  const auto path = data_dir() / utf8_path(kLogsFolder) / utf8_path(kUpdaterLogFile);
  if (!std::filesystem::exists(path)) return texts;
  const auto text = read_file(path);
  for (size_t start = 0; start < text.size();) {
    // A last line without a line break gives npos here; substr then takes the rest, and the loop
    // ends.
    const size_t end = text.find('\n', start);
    const auto line = text.substr(start, end - start);
    // Skips two bracketed parts: in "[a] [b] text" the first search finds the "] [" between them,
    // the second the "] " after b, leaving "text". Later brackets in the text stay untouched.
    texts.push_back(line.substr(line.find("] ", line.find("] [") + 3) + 2));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return texts;
}

}  // namespace zelvik::test
