/*
 * Drives a tray icon without a real taskbar and checks what it asks of the shell. Shell stands in
 * for the notification call and the popup menu, recording each request and returning an answer the
 * test has set, while Seen records what the tray's handlers are told. A test builds a tray from
 * both, sends messages to its window and reads the records. The lambdas hold pointers to Shell and
 * Seen, so both must outlive the tray, whose end makes one more recorded call.
 */
#include "shell/win32/tray_icon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvik {
namespace {

// What the shell was asked for, and a menu choice of the test's.
struct Shell {
  struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
  };
  std::vector<Call> calls;
  UINT menu_choice = 0;
  std::vector<std::wstring> menu_items;
  BOOL answer = TRUE;

  TrayIcon::Seams seams() {
    // The data is stored by value, so a test can still read it after the tray's own structure has
    // gone.
    return {[this](DWORD message, NOTIFYICONDATAW* data) {
              calls.push_back({message, *data});
              return answer;
            },
            [this](HMENU menu, HWND, POINT) {
              menu_items.clear();
              // The texts are copied out while the menu is open, so the tests need no menu handle
              // afterwards. The buffer holds 63 characters and the closing null.
              for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[64] = {};
                GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
                menu_items.emplace_back(text);
              }
              return menu_choice;
            }};
  }
};

struct Seen {
  int shown = 0;
  std::vector<std::string> items;
  TrayIcon::Handlers handlers() {
    // The handlers point at this object, so a test resets it by assigning to it in place and the
    // tray's handlers stay valid.
    return {[this] { ++shown; }, [this](std::string_view id) { items.emplace_back(id); }};
  }
};

// The icon's id travels in wParam and the mouse message in lParam. SendMessageW returns only after
// the window has handled it, so results can be checked at once.
LRESULT mouse(const TrayIcon& tray, UINT mouse_message) {
  return SendMessageW(tray.window(), TrayIcon::kCallbackMessage, TrayIcon::kIconId, mouse_message);
}

TEST(WindowsTrayIcon, IsAddedWithItsTooltipAndIconAndTakenAwayAtTheEnd) {
  Shell shell;
  Seen seen;
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  {
    auto tray = TrayIcon::build("Зельвик РП", icon, seen.handlers(), shell.seams());
    ASSERT_TRUE(tray);
    ASSERT_EQ(shell.calls.size(), 1u);
    const auto& added = shell.calls[0];
    EXPECT_EQ(added.message, DWORD(NIM_ADD));
    EXPECT_EQ(added.data.hWnd, tray->window());
    EXPECT_EQ(added.data.uID, TrayIcon::kIconId);
    EXPECT_EQ(added.data.uFlags, UINT(NIF_MESSAGE | NIF_TIP | NIF_ICON));
    EXPECT_EQ(added.data.uCallbackMessage, TrayIcon::kCallbackMessage);
    EXPECT_EQ(added.data.hIcon, icon);
    EXPECT_EQ(std::wstring(added.data.szTip), L"Зельвик РП");
  }
  // Leaving the block destroyed the tray, which made the second call.
  ASSERT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1].message, DWORD(NIM_DELETE));
  EXPECT_EQ(shell.calls[1].data.uID, TrayIcon::kIconId);

  // No taskbar to take the icon: no tray.
  shell.answer = FALSE;
  EXPECT_FALSE(TrayIcon::build("Зельвик РП", nullptr, seen.handlers(), shell.seams()));
}

TEST(WindowsTrayIcon, ALeftReleaseOrDoubleClickShowsTheWindowAndTheRightReleaseOpensTheMenu) {
  Shell shell;
  Seen seen;
  auto tray = TrayIcon::build("Зельвик РП", nullptr, seen.handlers(), shell.seams());
  ASSERT_TRUE(tray);
  struct Case {
    UINT message;
    int shown;
    bool menu;
  };
  for (const Case& one :
       {Case{WM_LBUTTONDOWN, 0, false}, Case{WM_LBUTTONUP, 1, false}, Case{WM_LBUTTONDBLCLK, 1, false},
        Case{WM_RBUTTONDOWN, 0, false}, Case{WM_RBUTTONUP, 0, true}, Case{WM_MBUTTONUP, 0, false},
        Case{WM_MOUSEMOVE, 0, false}}) {
    SCOPED_TRACE(one.message);
    seen = {};
    // The menu seam clears this list only when a menu opens. Without this line the items from
    // WM_RBUTTONUP would still be there for WM_MBUTTONUP.
    shell.menu_items.clear();
    mouse(*tray, one.message);
    EXPECT_EQ(seen.shown, one.shown);
    if (one.menu) {
      EXPECT_EQ(shell.menu_items, (std::vector<std::wstring>{L"Открыть лаунчер", L"Выход"}));
    } else {
      EXPECT_TRUE(shell.menu_items.empty());
    }
  }

  // The menu's items, and a menu closed without a choice.
  for (auto [choice, expected] :
       {std::pair<UINT, std::vector<std::string>>{1, {"tray-open"}}, {2, {"tray-quit"}}, {0, {}}}) {
    seen = {};
    shell.menu_choice = choice;
    mouse(*tray, WM_RBUTTONUP);
    EXPECT_EQ(seen.items, expected);
    // Even choice 1 arrives as the id "tray-open" alone, without a call to the show handler.
    EXPECT_EQ(seen.shown, 0);
  }
}

TEST(WindowsTrayIcon, ComesBackWhenExplorerAnnouncesANewTaskbar) {
  Shell shell;
  Seen seen;
  auto tray = TrayIcon::build("Зельвик РП", nullptr, seen.handlers(), shell.seams());
  ASSERT_TRUE(tray);
  // Explorer tells every top-level window (a message-only one would miss it).
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  // The first call is the one from build, the second the answer to the broadcast.
  ASSERT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(shell.calls[1].message, DWORD(NIM_ADD));
  EXPECT_EQ(std::wstring(shell.calls[1].data.szTip), L"Зельвик РП");
}

}  // namespace
}  // namespace zelvik
