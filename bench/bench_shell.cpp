// The launcher's start-up and idle footprint, as a new user meets it: the
// built program started as scripts/run starts it, in its own X server (Xvfb)
// with a window manager (openbox) and a private D-Bus session, with a fresh
// home each run. Beside it the same figures for a minimal WebKitGTK window
// showing a static page (shell_reference), the engine's own floor.
//
//   bench_shell [--runs N] [--settle S] [--idle S] [--only launcher|reference]
//               [--launcher PATH] [--reference PATH]
//
// The two programs take turns run by run, so that both meet the same load on
// a shared machine. (--reference can name an earlier build of the launcher to
// compare two builds the same way.)
//
// Per run, from the moment the program is spawned:
//   mapped   the program's top-level window is viewable
//   picture  the window first shows a non-uniform picture (the page drawn)
//   RSS/PSS  over the program and all its descendants (the WebKit processes),
//            --settle seconds after the start (default 10)
//   CPU      user + system time of the same processes over the following
//            --idle seconds (default 30)
// and whether the window ever showed a wholly black frame before the picture.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd = -1) {
  std::vector<char*> args, vars;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int null_fd = open("/dev/null", O_RDWR);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) {
    std::fprintf(stderr, "bench_shell: cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(null_fd);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Starts `argv` with its stdout on a pipe; the first line it prints.
std::string first_line_of(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid = spawn(argv, env, fds[1]);
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return line;
}

// ---- /proc ----

struct Proc {
  pid_t pid;
  std::string name;
};

std::vector<Proc> tree_of(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open_paren = text.find('('), close_paren = text.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos) continue;
    std::istringstream rest(text.substr(close_paren + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    all[std::stoi(name)] = {parent, text.substr(open_paren + 1, close_paren - open_paren - 1)};
  }
  std::vector<Proc> found;
  if (all.count(root)) found.push_back({root, all[root].second});
  for (size_t i = 0; i < found.size(); ++i)
    for (auto& [pid, info] : all)
      if (info.first == found[i].pid) found.push_back({pid, info.second});
  return found;
}

// Rss and Pss in KiB.
std::pair<long, long> memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long rss = 0, pss = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    fields >> key >> value;
    if (key == "Rss:") rss = value;
    if (key == "Pss:") pss = value;
  }
  return {rss, pss};
}

// utime + stime in ms.
double cpu_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// ---- X ----

// The viewable window the program `pid` owns (_NET_WM_PID), at any depth (the
// window manager reparents top-level windows into its frames).
Window find_window(Display* x, Window under, pid_t pid, int depth = 0) {
  static const Atom wm_pid = XInternAtom(x, "_NET_WM_PID", False);
  Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      const bool match = items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      XWindowAttributes attributes;
      if (match && XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width > 1)
        found = children[i];
    }
    if (!found && depth < 2) found = find_window(x, children[i], pid, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The window's picture: nullopt when it is one colour (then `colour` holds it).
bool is_uniform(Display* x, Window window, unsigned long& colour) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x, window, &attributes)) return true;
  XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return true;
  colour = XGetPixel(image, 0, 0) & 0xffffff;
  bool uniform = true;
  for (int y = 0; y < image->height && uniform; y += 2)
    for (int x0 = 0; x0 < image->width; x0 += 2)
      if ((XGetPixel(image, x0, y) & 0xffffff) != colour) {
        uniform = false;
        break;
      }
  XDestroyImage(image);
  return uniform;
}

// ---- one run ----

struct Figures {
  double mapped = -1, picture = -1;
  double rss_mib = 0, pss_mib = 0, cpu_ms = 0;
  bool black = false;
  std::string colours;  // the uniform colours shown before the picture, in order
  std::string breakdown;
};

std::vector<std::string> base_env(const std::string& display) {
  // What a desktop session passes on; nothing that tunes GTK or WebKit.
  std::vector<std::string> env;
  for (const char* name : {"PATH", "LANG", "LC_ALL", "TERM"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.push_back("DISPLAY=" + display);
  return env;
}

Figures run_once(const std::string& program, const std::string& display, int settle_s, int idle_s) {
  // A new user: a fresh home, data, config, cache and runtime folder, and a
  // fresh login bus.
  char pattern[] = "/tmp/bench-shell-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  std::vector<std::string> env = base_env(display);
  for (auto [name, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "run"}}) {
    fs::create_directories(root / sub);
    fs::permissions(root / sub, fs::perms::owner_all);
    env.push_back(std::string(name) + "=" + (root / sub).string());
  }
  pid_t bus = -1;
  const std::string address =
      first_line_of({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env, bus);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

  Display* x = XOpenDisplay(display.c_str());
  XSetErrorHandler(ignore_x_errors);
  Figures figures;
  const auto start = Clock::now();
  const pid_t pid = spawn({program}, env);
  Window window = 0;
  std::vector<unsigned long> seen;
  while (ms_since(start) < 20000 && figures.picture < 0) {
    if (!window) {
      window = find_window(x, DefaultRootWindow(x), pid);
      if (window) figures.mapped = ms_since(start);
    }
    if (window) {
      unsigned long colour = 0;
      if (!is_uniform(x, window, colour)) {
        figures.picture = ms_since(start);
      } else if (seen.empty() || seen.back() != colour) {
        seen.push_back(colour);
        if (colour == 0) figures.black = true;
      }
    }
    std::this_thread::sleep_for(3ms);
  }
  for (auto colour : seen) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%06lx ", colour);
    figures.colours += hex;
  }
  XCloseDisplay(x);

  std::this_thread::sleep_until(start + std::chrono::seconds(settle_s));
  const auto procs = tree_of(pid);
  double cpu_before = 0;
  for (auto& p : procs) {
    auto [rss, pss] = memory_of(p.pid);
    figures.rss_mib += rss / 1024.0;
    figures.pss_mib += pss / 1024.0;
    figures.breakdown += p.name + " " + std::to_string(rss / 1024) + " ";
    cpu_before += cpu_of(p.pid);
  }
  if (idle_s > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(idle_s));
    double cpu_after = 0;
    for (auto& p : procs) cpu_after += cpu_of(p.pid);
    figures.cpu_ms = cpu_after - cpu_before;
  }
  stop(pid);
  stop(bus);
  fs::remove_all(root);
  return figures;
}

// ---- summary ----

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {0, 0, 0};
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

struct Summary {
  std::map<std::string, Spread> by_figure;
  int black_runs = 0;
};

Summary summarise(const std::vector<Figures>& runs) {
  Summary summary;
  auto column = [&](double Figures::*member) {
    std::vector<double> values;
    for (auto& r : runs) values.push_back(r.*member);
    return spread(values);
  };
  summary.by_figure["mapped ms"] = column(&Figures::mapped);
  summary.by_figure["picture ms"] = column(&Figures::picture);
  summary.by_figure["RSS MiB"] = column(&Figures::rss_mib);
  summary.by_figure["PSS MiB"] = column(&Figures::pss_mib);
  summary.by_figure["idle CPU ms"] = column(&Figures::cpu_ms);
  for (auto& r : runs) summary.black_runs += r.black;
  return summary;
}

// Openbox, once it manages the screen.
pid_t start_window_manager(const std::string& display) {
  const pid_t wm = spawn({"openbox", "--sm-disable"}, base_env(display));
  Display* x = XOpenDisplay(display.c_str());
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  for (int i = 0; i < 3000; ++i) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    if (data) XFree(data);
    if (items) break;
    std::this_thread::sleep_for(10ms);
  }
  XCloseDisplay(x);
  return wm;
}

// One run of `program`, printed.
Figures measure(const char* label, int run, const std::string& program, const std::string& display, pid_t& wm,
                int settle_s, int idle_s) {
  if (waitpid(wm, nullptr, WNOHANG) == wm) {
    std::printf("(the window manager had ended; started again)\n");
    wm = start_window_manager(display);
  }
  Figures f = run_once(program, display, settle_s, idle_s);
  std::printf(
      "%-9s run %d: mapped %6.0f ms  picture %6.0f ms  RSS %5.0f MiB  PSS %5.0f MiB  CPU %5.0f ms  "
      "frames before: %s\n          %s\n",
      label, run, f.mapped, f.picture, f.rss_mib, f.pss_mib, f.cpu_ms,
      f.colours.empty() ? "none" : f.colours.c_str(), f.breakdown.c_str());
  std::fflush(stdout);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9, settle_s = 10, idle_s = 30;
  std::string only;
  std::string launcher = ZELVIK_LAUNCHER_PATH, reference = ZELVIK_REFERENCE_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--runs")
      runs = std::stoi(value);
    else if (name == "--settle")
      settle_s = std::stoi(value);
    else if (name == "--idle")
      idle_s = std::stoi(value);
    else if (name == "--only")
      only = value;
    else if (name == "--launcher")
      launcher = value;
    else if (name == "--reference")
      reference = value;
  }

  // The X server picks a free display number and tells it on a pipe.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t xvfb =
      spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
            base_env(""), -1);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fputs("bench_shell: Xvfb did not start\n", stderr);
    return 1;
  }
  const std::string display = ":" + number;
  pid_t wm = start_window_manager(display);
  std::printf(
      "bench_shell: %d runs, memory %d s after start, idle CPU over the next %d s, Xvfb %s + openbox\n", runs,
      settle_s, idle_s, display.c_str());
  // The two programs take turns, so that both meet the same machine load.
  std::vector<Figures> mine_runs, floor_runs;
  for (int run = 1; run <= runs; ++run) {
    if (only != "reference")
      mine_runs.push_back(measure("launcher", run, launcher, display, wm, settle_s, idle_s));
    if (only != "launcher")
      floor_runs.push_back(measure("reference", run, reference, display, wm, settle_s, idle_s));
  }
  std::optional<Summary> mine, floor;
  if (!mine_runs.empty()) mine = summarise(mine_runs);
  if (!floor_runs.empty()) floor = summarise(floor_runs);
  std::printf("\n%-12s %-26s %-26s %s\n", "figure", "zelvik-launcher min/med/max",
              "WebKitGTK reference min/med/max", "ratio of medians");
  for (const char* figure : {"mapped ms", "picture ms", "RSS MiB", "PSS MiB", "idle CPU ms"}) {
    char left[64] = "-", right[64] = "-", ratio[32] = "-";
    if (mine) {
      auto s = mine->by_figure[figure];
      std::snprintf(left, sizeof left, "%.0f / %.0f / %.0f", s.min, s.median, s.max);
    }
    if (floor) {
      auto s = floor->by_figure[figure];
      std::snprintf(right, sizeof right, "%.0f / %.0f / %.0f", s.min, s.median, s.max);
    }
    if (mine && floor && floor->by_figure[figure].median > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    mine->by_figure[figure].median / floor->by_figure[figure].median);
    std::printf("%-12s %-26s %-26s %s\n", figure, left, right, ratio);
  }
  std::printf(
      "%-12s %-26s %-26s\n", "black frame",
      mine ? (std::to_string(mine->black_runs) + " of " + std::to_string(runs) + " runs").c_str() : "-",
      floor ? (std::to_string(floor->black_runs) + " of " + std::to_string(runs) + " runs").c_str() : "-");
  stop(wm);
  stop(xvfb);
  return 0;
}
