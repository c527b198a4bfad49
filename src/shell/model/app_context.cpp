/*
 * Assembles the application context from the asset table, the identity constants, two content
 * security policies and the resolved permissions. csp_header_value turns such a policy into header
 * text. build_context_on_own_thread runs a given builder on a thread with a chosen stack size,
 * waits for it and moves the result out; when no context comes of it, the process ends with status
 * 101.
 */
#include "shell/model/app_context.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "base/app_identity.hpp"
#include "engine/core/fs/folders.hpp"

namespace zelvik {
namespace {

// The shell's own origin for page-to-shell traffic; the message bridge never uses it.
constexpr const char* kIpcOrigin = "http://ipc.localhost";
// The policy lists the server under both spellings because a browser compares host text and does
// not resolve names.
constexpr const char* kDevServerByName = "localhost:5173";
constexpr const char* kDevServerByAddress = "127.0.0.1:5173";

// Takes exactly three numbers parted by dots: "1.4.2" gives major 1, minor 4, patch 2. "1.4"
// throws where the second dot is due, "1.4.2-rc" throws on the text left over, and a number too
// large for int throws as well.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars reports both a missing number and an overflow through ec.
    if (ec != std::errc() || next == p) throw std::runtime_error("bad version text");
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::runtime_error("bad version text");
      ++p;
    }
  }
  if (p != end) throw std::runtime_error("bad version text");
  return v;
}

ContentSecurityPolicy production_policy() {
  return {
      {"base-uri", {"'self'"}},    {"connect-src", {"'self'", "data:", "blob:", "ipc:", kIpcOrigin}},
      {"default-src", {"'self'"}}, {"font-src", {"'self'", "data:"}},
      {"form-action", {"'none'"}}, {"frame-ancestors", {"'none'"}},
      {"frame-src", {"'none'"}},   {"img-src", {"'self'", "data:", "blob:"}},
      {"media-src", {"'self'"}},   {"object-src", {"'none'"}},
      {"script-src", {"'self'"}},  {"style-src", {"'self'", "'unsafe-inline'"}},
  };
}

// Unlike the production policy, this one admits inline scripts, eval and the development server's
// origins, including its WebSocket addresses under connect-src.
ContentSecurityPolicy development_policy() {
  const std::string name = kDevServerByName, address = kDevServerByAddress;
  return {
      {"base-uri", {"'self'"}},
      {"connect-src",
       {"'self'", "data:", "blob:", "ipc:", kIpcOrigin, "ws://" + address, "ws://" + name,
        "http://" + address, "http://" + name}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:", "http://" + name, "http://" + address}},
      {"img-src", {"'self'", "data:", "blob:", "http://" + address}},
      {"media-src", {"'self'", "http://" + address}},
      {"object-src", {"'none'"}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", "http://" + name, "http://" + address}},
      {"style-src", {"'self'", "'unsafe-inline'", "http://" + name, "http://" + address}},
  };
}

}  // namespace

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  // The title and version come first because the window title and the package entry below are read
  // from these fields.
  context.product_title = std::string(kProductTitle);
  context.version = std::string(kLauncherVersion);
  context.identifier = kAppIdentifier;
  context.main_window.title = context.product_title;
  context.csp = production_policy();
  context.dev_csp = development_policy();
  context.icons = {"icons/icon.ico", "icons/icon.png"};
  context.assets = assets;
  context.default_window_icon = assets.default_window_icon;
  context.package = {context.product_title, parse_version(context.version), context.product_title,
                     "Лаунчер сервера Зельвик РП", "zelvik-rp-launcher"};
  context.main_commands = main_commands_set();
  context.permissions = resolve_permissions();
  return context;
}

// Joins directives with "; " in the policy's own order. With default-src 'self', script-src 'self'
// and one hash 'sha256-x' the text is: default-src 'self'; script-src 'self' 'sha256-x'. Hashes
// are added as given, so they must bring their own quotes, and a policy without script-src drops
// them.
std::string csp_header_value(const ContentSecurityPolicy& policy,
                             std::span<const std::string_view> script_hashes) {
  std::string out;
  for (const auto& [directive, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += directive;
    for (const auto& source : sources) out += " " + source;
    if (directive == "script-src") {
      for (auto hash : script_hashes) out += " " + std::string(hash);
    }
  }
  return out;
}

AppContext build_context_on_own_thread(const std::function<AppContext()>& build) {
  // Lives on the caller's stack; the thread may point at it because the caller joins before
  // returning.
  struct Job {
    const std::function<AppContext()>* build;
    std::optional<AppContext> result;
  } job{&build, std::nullopt};

  pthread_attr_t attr;
  pthread_t thread;
  // Each step runs only if the one before succeeded, so the thread never starts with a stack size
  // that was refused.
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextStackSize) == 0 &&
                 pthread_create(
                     &thread, &attr,
                     [](void* data) -> void* {
                       auto* job = static_cast<Job*>(data);
                       // An exception leaving a thread's start routine would terminate the
                       // process; caught here, it leaves the result empty, which the caller
                       // checks.
                       try {
                         job->result = (*job->build)();
                       } catch (...) {
                         // Reported by the waiting thread.
                       }
                       return nullptr;
                     },
                     &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  // The result may be read only after the join, which also makes the thread's writes visible here.
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fputs("zelvik-launcher: the application context failed during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*job.result);
}

}  // namespace zelvik
