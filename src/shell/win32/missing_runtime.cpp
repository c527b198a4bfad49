/*
 * Turns a failed step and its HRESULT into a text the player can act on, then logs and shows it. A
 * text starts with the step and the code and ends with advice, chosen first by the result, then by
 * the step, with reinstalling the runtime as the last resort. A runtime that is not installed has
 * a text of its own, which replaces all of this. Showing and logging go through seams.
 */
#include "shell/win32/missing_runtime.hpp"

#include <fmt/format.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik {
namespace {

constexpr const char* kRuntimePage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// HRESULT is signed and failures are negative, so it is made unsigned before it is printed in
// hexadecimal: ERROR_FILE_NOT_FOUND (2) as an HRESULT reads 0x80070002. The width of 10 in the
// formats counts the 0x, leaving eight digits.
unsigned long code_of(HRESULT result) { return static_cast<unsigned long>(result); }

const char* step_text(WebViewStep step) {
  switch (step) {
    case WebViewStep::Window:
      return "окно лаунчера не создано";
    case WebViewStep::Loader:
      return "не загружен WebView2Loader.dll";
    case WebViewStep::Environment:
      return "WebView2 Runtime не запустился";
    case WebViewStep::Controller:
      return "не создана веб-страница в окне";
    case WebViewStep::Script:
      return "не добавлен скрипт связи со страницей";
    case WebViewStep::Filter:
      return "не установлен фильтр запросов страницы";
    case WebViewStep::Navigation:
      return "не открылась страница лаунчера";
    case WebViewStep::BrowserProcess:
      return "процесс браузера WebView2 снова завершился";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, a compiler can
  // warn of a step that has no text.
  return "неизвестный шаг";
}

}  // namespace

bool is_runtime_missing(HRESULT result) {
  // The loader's answers when it finds no installed runtime (nor a fixed one).
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

std::string missing_runtime_text(HRESULT result) {
  return fmt::format(
      "Не удалось запустить Зельвик РП: на компьютере не найден Microsoft Edge WebView2 Runtime (код "
      "{:#010x}). "
      "Установите его со страницы {} и запустите лаунчер снова.",
      code_of(result), kRuntimePage);
}

std::string webview_failure_text(const WebViewFailure& failure) {
  const HRESULT result = failure.result;
  // Only at this step do the "not found" codes speak of the runtime: the same 0x80070002 from the
  // Loader step goes on to that step's advice below.
  if (failure.step == WebViewStep::Environment && is_runtime_missing(result))
    return missing_runtime_text(result);
  const std::string start = fmt::format("Не удалось запустить Зельвик РП: {} (код {:#010x}). ",
                                        step_text(failure.step), code_of(result));
  // Results are matched before steps, so a denied access at the Loader step gets this advice and
  // not the Loader's own.
  if (result == E_ACCESSDENIED) {
    return start +
           "Нет доступа к папке данных лаунчера: проверьте, что папка ru.zelvikrp.launcher в AppData "
           "доступна для записи, "
           "и запустите лаунчер снова.";
  }
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ||
      result == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
    return start +
           "Папку данных веб-страницы (EBWebView) занимает другая запущенная программа: закройте другие "
           "копии "
           "лаунчера или перезагрузите компьютер и запустите лаунчер снова.";
  }
  // COM's complaints about the calling thread: not initialised, initialised in another mode, or
  // the wrong one. Nothing the player reinstalls would change them.
  if (result == CO_E_NOTINITIALIZED || result == RPC_E_CHANGED_MODE || result == RPC_E_WRONG_THREAD) {
    return start + "Это ошибка лаунчера, а не компьютера: сообщите о ней администрации Зельвик РП.";
  }
  if (result == HRESULT_FROM_WIN32(ERROR_TIMEOUT)) {
    return start + fmt::format(
                       "WebView2 Runtime не ответил: возможно, он обновляется или его процесс завис. "
                       "Перезагрузите компьютер и запустите лаунчер снова; если не поможет, переустановите "
                       "Microsoft Edge WebView2 Runtime со страницы {}.",
                       kRuntimePage);
  }
  if (failure.step == WebViewStep::Window) {
    return start + "Перезагрузите компьютер и запустите лаунчер снова.";
  }
  if (failure.step == WebViewStep::Loader) {
    return start +
           "Проверьте, что папка ru.zelvikrp.launcher в AppData доступна для записи, и запустите лаунчер "
           "снова.";
  }
  return start +
         fmt::format(
             "Переустановите Microsoft Edge WebView2 Runtime со страницы {} и запустите лаунчер снова.",
             kRuntimePage);
}

MissingRuntimeSeams MissingRuntimeSeams::real() {
  MissingRuntimeSeams seams;
  seams.show = [](const std::string& text) {
    // The box has no owner, since the window "main" may not exist, and asks for the foreground
    // itself.
    MessageBoxW(nullptr, platform::windows::widen(text).c_str(), L"Зельвик РП",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  };
  return seams;
}

void report_webview_failure(const WebViewFailure& failure, const MissingRuntimeSeams& seams) {
  const std::string text = webview_failure_text(failure);
  // Logged first: the message box blocks until the player closes it, and the log should have the
  // text even if the process is ended meanwhile.
  updater_log(text, seams.log);
  if (seams.show) seams.show(text);
}

}  // namespace zelvik
