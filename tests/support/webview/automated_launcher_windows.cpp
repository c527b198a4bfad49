/*
 * Drives a spawned program through its line channel, one JSON object per line. Callers send
 * numbered requests and block on a condition variable, while a reader thread sorts incoming lines
 * into answers by id, page events, opened links, a message box text and the ready notice, all
 * under one mutex. Page events come through a standing request that the first listen starts and
 * the reader renews after every batch that holds events. When the channel ends, the waiting calls
 * wake and report what had arrived by then.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/automated_launcher.hpp"

namespace zelvik::test {

using json = nlohmann::json;

namespace {

constexpr std::string_view kPageOrigin = "http://zelvik.localhost";

}  // namespace

void write_automation_settings(const std::filesystem::path& file, const AutomationSettings& settings) {
  json routes = json::object();
  for (const auto& [host, port] : settings.http.routes) routes[host] = port;
  // The HRESULT goes out unsigned: a failure such as 0x80004005 is negative as a signed number and
  // is written as 2147500037.
  write_file(file, json{{"profile", path_utf8(settings.profile)},
                        {"app_data", path_utf8(settings.app_data)},
                        {"routes", routes},
                        {"ca_pem", settings.http.extra_ca_pem},
                        {"webview_creation_result", uint32_t(settings.webview_creation_result)},
                        {"webview_never_answers", settings.webview_never_answers},
                        {"webview_step_limit_ms", uint32_t(settings.webview_step_limit.count())},
                        {"chromium_relay", settings.chromium_relay},
                        {"late_destruction_ms", settings.late_destruction_ms}}
                       .dump());
}

// The reader starts here and at once uses the mutexes, the condition variable and the containers,
// so reader_ must stay the last member declared.
AutomatedLauncher::AutomatedLauncher(const std::filesystem::path& program,
                                     const std::filesystem::path& settings_file)
    : process_({path_utf8(program), "--automation", path_utf8(settings_file)}, SpawnedProcess::PipedInput{}),
      reader_([this] { read_lines(); }) {}

AutomatedLauncher::~AutomatedLauncher() {
  // Its end closes the channel, which ends the reader.
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(process_.pid()));
  // No handle means there is nothing to terminate; the wait below still applies.
  if (process) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
  if (!process_.wait_exit(kEndLimit)) {
    ADD_FAILURE() << "the tests' program " << process_.pid() << " still ran " << kEndLimit.count()
                  << " ms after it was ended";
  }
  // The reader must be joined before the members it uses go; destroying a joinable std::thread
  // would end the test program.
  reader_.join();
}

bool AutomatedLauncher::ready(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The end of the program also wakes this wait, so the ready notice is checked once more.
  return changed_.wait_for(lock, limit, [&] { return got_ready_ || ended_; }) && got_ready_;
}

void AutomatedLauncher::read_lines() {
  for (;;) {
    const std::string line = process_.read_line();
    // An empty line is taken as the end of the channel.
    if (line.empty()) break;
    // Parsing without exceptions turns bad text into a discarded value, which is no object and so
    // is printed below instead of ending the thread.
    json message = json::parse(line, nullptr, false);
    if (!message.is_object() || message.contains("error")) {
      // The program's own complaint about the session: shown with the test's output.
      std::fprintf(stderr, "the tests' program: %s\n", line.c_str());
      continue;
    }
    std::unique_lock lock(mutex_);
    if (message.contains("box")) {
      box_ = message.value("box", "");
    } else if (message.contains("opened")) {
      opened_links_.push_back(message.value("opened", ""));
    } else if (message.contains("ready")) {
      main_ = reinterpret_cast<HWND>(message["ready"].value("main", uintptr_t(0)));
      tray_ = reinterpret_cast<HWND>(message["ready"].value("tray", uintptr_t(0)));
      got_ready_ = true;
    } else if (message.contains("id") && message["id"].is_number_integer()) {
      const int64_t id = message["id"].get<int64_t>();
      // An id found in polls_ belongs to an events request; removing it here keeps its body out of
      // answers_, where nobody would fetch it.
      if (std::erase(polls_, id) > 0) {
        // The page's standing request: its batch, oldest first; the next
        // request goes out before the batch is looked at, as the page does.
        const json batch = json::parse(message.value("body", ""), nullptr, false);
        if (batch.is_array() && !batch.empty()) {
          // ask_for_events() takes mutex_ itself in send(), so holding it here would deadlock.
          // asking_ stays true meanwhile, which keeps listen() from starting a second request.
          lock.unlock();
          ask_for_events();
          lock.lock();
          for (const auto& entry : batch) {
            // An entry is a pair of strings, the second being JSON text itself: ["tick",
            // "{\"n\":1}"] becomes the event tick with the payload {"n":1}.
            events_.push_back({entry.at(0).get<std::string>(),
                               json::parse(entry.at(1).get<std::string>(), nullptr, false)});
          }
        } else {
          // An empty or unreadable batch ends the standing request; the next listen() starts it
          // again.
          asking_ = false;
        }
      } else {
        answers_[id] = std::move(message);
      }
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Set under the mutex so that a waiter cannot check its condition, miss this change and then
  // sleep on until its limit.
  ended_ = true;
  changed_.notify_all();
}

int64_t AutomatedLauncher::send(json line, bool events_poll) {
  int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // The id is noted before the line is written; otherwise a quick reply could reach the reader
    // first and be filed as an ordinary answer.
    if (events_poll) polls_.push_back(id);
  }
  line["id"] = id;
  // One writer at a time: the reader thread renews the events request.
  std::lock_guard lock(write_mutex_);
  process_.write_line(line.dump());
  return id;
}

// Takes the answer out of the map, so an id can be collected once. An answer that arrived before
// the program ended is still returned; one that comes after the limit stays in the map unread.
std::optional<json> AutomatedLauncher::answer(int64_t id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return answers_.contains(id) || ended_; }) ||
      !answers_.contains(id)) {
    return std::nullopt;
  }
  json found = std::move(answers_[id]);
  answers_.erase(id);
  return found;
}

json AutomatedLauncher::invoke(const std::string& command, json args, std::chrono::milliseconds limit) {
  // The command travels as JSON text inside the request's body, so it is encoded twice: here and
  // again with the whole line in send().
  const json body = {{"cmd", command}, {"args", std::move(args)}};
  const int64_t id = send({{"request",
                            {{"uri", std::string(kPageOrigin) + "/__zelvik/invoke"},
                             {"method", "POST"},
                             {"body", body.dump()}}}});
  auto answered = answer(id, limit);
  if (!answered) {
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      ended = ended_;
    }
    ADD_FAILURE() << "no answer to " << command << ": "
                  << (ended ? "the program ended first"
                            : "none within " + std::to_string(limit.count()) + " ms");
    return nullptr;
  }
  if (answered->value("status", 0) != 200) {
    ADD_FAILURE() << command << " was answered with status " << answered->value("status", 0);
    return nullptr;
  }
  // A body that is not JSON comes back as a discarded value, which differs from the null of the
  // failures above.
  return json::parse(answered->value("body", ""), nullptr, false);
}

void AutomatedLauncher::ask_for_events() {
  send({{"request",
         {{"uri", std::string(kPageOrigin) + "/__zelvik/events"}, {"method", "POST"}, {"body", ""}}}},
       true);
}

void AutomatedLauncher::listen(const std::string& event) {
  bool ask = false;
  {
    std::lock_guard lock(mutex_);
    // exchange returns the former value, so of several callers only the one that finds false sends
    // the request.
    ask = !std::exchange(asking_, true);
  }
  if (ask) ask_for_events();
  invoke("event:listen", {{"event", event}});
}

// Places stay valid because events_ only grows: after a result of 3, pass 4 to find the next one.
// `match` runs with mutex_ held and must not call back into this object.
std::optional<size_t> AutomatedLauncher::wait_for_event(const std::string& name, size_t from,
                                                        const std::function<bool(const json&)>& match,
                                                        std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<size_t> found;
  changed_.wait_for(lock, limit, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].name == name && (!match || match(events_[i].payload))) {
        found = i;
        return true;
      }
    }
    // Checked after the scan, so an event heard just before the program ended is still found.
    return ended_;
  });
  return found;
}

std::vector<PageEvent> AutomatedLauncher::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

size_t AutomatedLauncher::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool AutomatedLauncher::choose_in_tray_menu(const std::string& item) {
  // True means that a reply came within the time; what the reply says is not looked at.
  return answer(send({{"menu", item}}), std::chrono::seconds(30)).has_value();
}

std::optional<std::string> AutomatedLauncher::wait_for_box(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return box_.has_value() || ended_; });
  return box_;
}

bool AutomatedLauncher::press_ok_in_box() {
  return answer(send({{"box", "ok"}}), std::chrono::seconds(30)).has_value();
}

std::optional<std::string> AutomatedLauncher::wait_for_opened_link(size_t place,
                                                                   std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Place 0 needs one link in the list, place 2 needs three.
  changed_.wait_for(lock, limit, [&] { return opened_links_.size() > place || ended_; });
  if (opened_links_.size() <= place) return std::nullopt;
  return opened_links_[place];
}

}  // namespace zelvik::test
#endif
