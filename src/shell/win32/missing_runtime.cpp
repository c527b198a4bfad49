#include "shell/win32/missing_runtime.hpp"

#include <fmt/format.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik {

std::string missing_runtime_text(HRESULT result) {
  return fmt::format(
      "Не удалось запустить Зельвик РП: на компьютере не найден Microsoft Edge WebView2 Runtime (код {:#010x}). "
      "Установите его со страницы https://developer.microsoft.com/microsoft-edge/webview2/ и запустите лаунчер "
      "снова.",
      static_cast<unsigned long>(result));
}

MissingRuntimeSeams MissingRuntimeSeams::real() {
  MissingRuntimeSeams seams;
  seams.show = [](const std::string& text) {
    MessageBoxW(nullptr, platform::windows::widen(text).c_str(), L"Зельвик РП", MB_OK | MB_ICONERROR);
  };
  return seams;
}

void report_missing_runtime(HRESULT result, const MissingRuntimeSeams& seams) {
  const std::string text = missing_runtime_text(result);
  updater_log(text, seams.log);
  if (seams.show) seams.show(text);
}

}  // namespace zelvik
