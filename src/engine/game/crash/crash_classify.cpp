/*
 * Decides what kind of crash a log shows by testing for known phrases in a fixed order, where the
 * first match wins. Several tests can fit one log, so the order carries meaning: narrow causes
 * stand before the broad ones that would also match. Phrases are compared against a lower-cased
 * copy, while names, tail and cause are taken from the original text. The chosen kind and
 * explanation go to analyze_crash_cause, which fills in the rest. The resulting kind and cause can
 * then be given to needs_gpu_fallback with the same log.
 */
#include "engine/game/crash/crash_classify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "base/text.hpp"
#include "engine/game/crash/stack_trace.hpp"

namespace zelvik {
namespace {

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](auto needle) { return contains(text, needle); });
}

// The fragments must be lower case, because they are looked up in a lower-cased frame line. An
// empty name stands for a graphics library that points to no vendor.
struct DriverVendor {
  std::string_view name;
  std::initializer_list<std::string_view> fragments;
};

// First hit wins, vendor by vendor.
const DriverVendor kDriverVendors[] = {
    {"AMD", {"atio", "amdvlk", "amdxc", "aticfx", "amdxx"}},
    {"NVIDIA", {"nvoglv", "nvwgf2um", "nvd3dum", "nvcuda"}},
    {"Intel", {"igdumdim", "igxelpicd", "ig9icd", "igvk", "igdusc"}},
    {"", {"opengl32", "vulkan-1", "libgl", "lwjgl_opengl"}},
};

// The vendor of the driver module named after "# Problematic frame:", if any.
std::optional<std::string_view> driver_vendor(std::string_view log) {
  // The marker is matched in its exact case and the frame is read from the line below it. A marker
  // on the last line gives no vendor.
  const auto marker = log.find("# Problematic frame:");
  if (marker == std::string_view::npos) return std::nullopt;
  const auto line_end = log.find('\n', marker);
  if (line_end == std::string_view::npos) return std::nullopt;
  auto next = log.substr(line_end + 1);
  next = next.substr(0, next.find('\n'));
  while (next.starts_with('#')) next.remove_prefix(1);
  next = trim_ascii(next);
  if (next.empty()) return std::nullopt;
  const std::string module = ascii_lower(next);
  for (const auto& vendor : kDriverVendors) {
    // For "# C  [nvoglv64.dll+0x12]" the fragment "nvoglv" gives NVIDIA. The result can be present
    // yet empty, so callers must test the optional and not the name.
    if (contains_any(module, vendor.fragments)) return vendor.name;
  }
  return std::nullopt;
}

// Expects lower-cased text. The quotes around the loader names keep a longer name that merely
// contains "forge" from matching.
bool names_game(std::string_view lower) {
  return contains_any(
      lower, {" of minecraft", "'minecraft'", "'neoforge'", "'forge'", "'fabricloader'", "'fabric loader'"});
}

std::vector<ModProblem> mod_problems(std::string_view log) {
  // Holds each mod name once, in order of appearance. The first line that names a mod also settles
  // its concerns_game.
  std::vector<ModProblem> problems;
  for (auto line : log_lines(log)) {
    const std::string lower = ascii_lower(line);
    std::optional<std::string> name;
    bool concerns_game = false;
    if (const auto requested = lower.find("requested by:"); requested != std::string::npos) {
      name = quoted_after(line, "Requested by:");
      // Only the text before the requester is checked, as that is where the wanted mod stands.
      // "Mod ID: 'minecraft', Requested by: 'abc'" gives the name abc with concerns_game set.
      concerns_game = names_game(std::string_view(lower).substr(0, requested));
    } else if (contains(lower, "requires") && contains(lower, "mod '")) {
      // The name is read from the original line to keep its case. The marker's case counts here,
      // so a line without "Mod " spelled this way gives no name and is skipped.
      name = quoted_after(line, "Mod ");
      concerns_game = names_game(lower);
    }
    if (!name) continue;
    if (std::none_of(problems.begin(), problems.end(), [&](const auto& p) { return p.name == *name; })) {
      problems.push_back({*name, concerns_game});
    }
  }
  return problems;
}

// These phrases come from stages after the window has opened, so one of them rules out a failure
// to open it. The log must be lower-cased already.
bool got_past_window(std::string_view lower_log) {
  return contains_any(lower_log, {"sound engine started", "-atlas", "[chat]"});
}

}  // namespace

std::optional<std::string> quoted_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  // For "Mod 'Abc' requires" with the marker "Mod ", the quotes are found at 4 and 8, and three
  // characters from 5 give Abc.
  const auto open = line.find('\'', at + marker.size());
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = line.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const auto name = trim_ascii(line.substr(open + 1, close - open - 1));
  // Measured after trimming and in bytes, so a name in Cyrillic reaches the limit at about 30
  // letters.
  if (name.empty() || name.size() > 60) return std::nullopt;
  return std::string(name);
}

std::string mod_problem_text(const std::vector<ModProblem>& problems) {
  std::string names;
  // At most three names are written out and the rest are counted: five problems give three names
  // and "и ещё 2".
  for (size_t i = 0; i < problems.size() && i < 3; ++i) {
    if (i > 0) names += ", ";
    names += problems[i].name;
  }
  if (problems.size() > 3) names += fmt::format(" и ещё {}", problems.size() - 3);
  // One problem about the game or a loader is enough for the wrong-version advice. classify_crash
  // applies the same test to pick the kind, so text and kind must change together.
  const bool game =
      std::any_of(problems.begin(), problems.end(), [](const auto& p) { return p.concerns_game; });
  if (game) {
    return fmt::format(
        "Моды собраны под другую версию игры: {}. Обнови их до версии сборки или убери из папки mods.",
        names);
  }
  return fmt::format("Модам не хватает зависимостей: {}. Установи то, что они требуют, или убери их.", names);
}

std::string gpu_driver_text(std::string_view vendor) {
  const std::string device = vendor.empty() ? "видеокарты" : fmt::format("видеокарты {}", vendor);
  return fmt::format(
      "Игра упала внутри драйвера {} — сама игра тут ни при чём. Обнови драйвер видеокарты до последней "
      "версии, а если это ноутбук — в настройках сборки переключи видеокарту.",
      device);
}

bool shows_missing_mods(std::string_view lower_log) {
  // Goes line by line so that a recommendation excludes only its own line and not a real error
  // elsewhere in the log.
  for (auto line : log_lines(lower_log)) {
    if (contains(line, " recommends ")) continue;
    if (contains_any(line, {"mandatory dependencies", "missingmodsexception", ", which is missing!",
                            "but only the wrong version is present"})) {
      return true;
    }
  }
  return false;
}

bool shows_window_failure(std::string_view lower_log) {
  // A log may hold a graphics complaint from a game that then ran well, so proof of a later stage
  // overrides the phrases below.
  if (got_past_window(lower_log)) return false;
  return contains_any(lower_log, {"failed to create window", "pixel format", "no opengl", "glfw error 65542",
                                  "glfw error 65543", "wglcreatecontext", "could not create context",
                                  "failed to initialize glfw", "opengl version is not supported"});
}

CrashAnalysis classify_crash(std::string_view log) {
  const std::string lower = ascii_lower(log);
  const bool fatal = contains(lower, "a fatal error has been detected by the java runtime") ||
                     contains(lower, "# problematic frame:");
  // Looked up only for a fatal JVM error. Both this and the mod problems are gathered before the
  // tests, but they count only when their turn comes.
  const auto vendor = fatal ? driver_vendor(log) : std::nullopt;
  const auto problems = mod_problems(log);

  // Passes the original log, not the lower-cased copy, so the player reads the lines as they were
  // written.
  auto result = [&](std::string_view kind, std::string reason) {
    return analyze_crash_cause(log, std::move(reason), std::string(kind));
  };
  // Both halves are required: a failed fetch alone may be a network fault, and a certificate error
  // alone may belong to some other connection.
  if (contains(lower, "failed to fetch metadata") &&
      contains_any(lower,
                   {"pkix path", "certification path", "certificate_unknown", "sslhandshakeexception"})) {
    return result(
        crash_kind::kAuthCert,
        "Java этой сборки не доверяет сертификату сервера входа ZELVIK ID, поэтому игра закрылась на "
        "старте. Чаще всего сертификат подменяет антивирус с проверкой защищённых соединений "
        "(Kaspersky, ESET, Dr.Web, AdGuard) — выключи в нём проверку HTTPS. Если на компьютере старая "
        "версия Java, поставь свежую кнопкой ниже.");
  }
  // Must precede the next test, since a JVM report of failed native allocation can also say "out
  // of memory". The advice is opposite: here a larger heap makes things worse, there it helps.
  if (contains_any(lower, {"native memory allocation", "insufficient memory for the java runtime environment",
                           "could not reserve enough space", "paging file is too small"})) {
    return result(crash_kind::kSystemMemory,
                  "Компьютеру не хватило памяти: Windows не смогла выдать игре ни ОЗУ, ни файл подкачки. "
                  "Прибавка ОЗУ в настройках сборки тут сделает только хуже — поставь меньше, чем сейчас, "
                  "закрой браузер и другие тяжёлые программы и проверь, что файл подкачки Windows включён.");
  }
  if (contains_any(lower, {"outofmemoryerror", "out of memory"})) {
    return result(crash_kind::kOom, "Не хватило оперативной памяти. Добавь ОЗУ в настройках сборки.");
  }
  if (contains_any(lower, {"unsupportedclassversionerror", "class file version",
                           "compiled by a more recent version of the java"})) {
    return result(crash_kind::kJavaVersion, "Нужна другая версия Java для этой сборки.");
  }
  // Tested before the plain fatal case, because a vendor is found only when fatal is true and
  // would otherwise never be reported.
  if (vendor) {
    return result(*vendor == "AMD" ? crash_kind::kAmdDriver : crash_kind::kGpuDriver,
                  gpu_driver_text(*vendor));
  }
  if (fatal) {
    return result(
        crash_kind::kJvmFatal,
        "Java аварийно завершилась. Отчёт hs_err_pid лежит в папке сборки — пришли его в поддержку.");
  }
  // Stands before the general search for missing mods because it can name the mods, while that one
  // can only say that something is missing.
  if (!problems.empty()) {
    const bool game =
        std::any_of(problems.begin(), problems.end(), [](const auto& p) { return p.concerns_game; });
    return result(game ? crash_kind::kWrongMc : crash_kind::kMissingDeps, mod_problem_text(problems));
  }
  if (shows_missing_mods(lower)) {
    return result(crash_kind::kMissingDeps, "Не хватает зависимости одного из модов.");
  }
  if (contains_any(lower, {"duplicate mods", "incompatible mod", "found a duplicate mod",
                           "mod resolution encountered an incompatible mod set", "duplicate mod"})) {
    return result(crash_kind::kConflict, "Конфликт модов — есть дубли или несовместимые моды.");
  }
  // A failed mixin may carry a missing class or method as its inner error, so it is tested before
  // the API mismatch.
  if (contains_any(lower, {"mixin apply failed", "mixinapplyerror", "mixintransformererror"})) {
    return result(crash_kind::kMixin, "Один из модов не подошёл к этой версии игры (ошибка миксина).");
  }
  if (contains_any(lower, {"nosuchmethoderror", "noclassdeffounderror", "nosuchfielderror",
                           "incompatibleclasschangeerror"})) {
    return result(
        crash_kind::kApiMismatch,
        "Один из модов собран под другую версию игры: он зовёт код, которого в ней нет. Обнови моды "
        "сборки под её версию.");
  }
  if (shows_window_failure(lower)) {
    return result(
        crash_kind::kGpu,
        "Игра не смогла открыть окно — дело в видеокарте или её драйвере. Обнови драйвер видеокарты.");
  }
  // A blank log matches none of the phrases above and arrives here. It needs its own answer, as
  // the final one sends the player to a log with nothing in it.
  if (trim_ascii(log).empty()) {
    return result(
        crash_kind::kNoLog,
        "Игра закрылась без единой строчки в логе — чаще всего её закрыл антивирус. Добавь папку игры "
        "в исключения.");
  }
  return result(crash_kind::kUnknown, "Игра вылетела. Загляни в лог — там причина.");
}

bool needs_gpu_fallback(std::string_view kind, std::string_view cause, std::string_view log) {
  const std::string lower = ascii_lower(log);
  // Comes first so that it also overrules the graphics kinds: once the game got past its window,
  // changing the card is not suggested.
  if (got_past_window(lower)) return false;
  if (kind == crash_kind::kGpu || kind == crash_kind::kGpuDriver || kind == crash_kind::kAmdDriver)
    return true;
  if (kind != crash_kind::kUnknown && kind != crash_kind::kJvmFatal) return false;
  // For the two vague kinds the log must show that graphics start-up had begun. Otherwise an early
  // crash with no link to the card would switch it.
  if (!contains_any(lower, {"backend library: lwjgl", "trying gl version"})) return false;
  size_t start = 0;
  while (true) {
    const auto end = cause.find(" | ", start);
    // An exception among the cause parts explains the crash by itself, so no switch is made. For
    // "A | B" the parts start at 0 and 4, and the last one runs to the end because its length is
    // npos.
    if (is_exception_line(cause.substr(start, end == std::string_view::npos ? end : end - start)))
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 3;
  }
}

}  // namespace zelvik
