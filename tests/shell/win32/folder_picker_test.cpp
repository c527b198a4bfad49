#include "shell/win32/folder_picker.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

// The player, acting on the real picker: a hook on this thread sees the
// dialog come up (it runs its own modal loop here) and answers it as a
// player would, once.
class Player {
 public:
  explicit Player(std::function<void(HWND dialog)> act) : act_(std::move(act)) {
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
  }
  ~Player() {
    UnhookWindowsHookEx(hook_);
    current = nullptr;
  }

  std::wstring title;
  HWND owner_seen = nullptr;
  bool owner_enabled = true;

 private:
  static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
    Player* self = current;
    if (code == HCBT_ACTIVATE && self && !self->acted_) {
      self->acted_ = true;
      HWND dialog = reinterpret_cast<HWND>(wparam);
      wchar_t text[128] = {};
      GetWindowTextW(dialog, text, 128);
      self->title = text;
      self->owner_seen = GetWindow(dialog, GW_OWNER);
      if (self->owner_seen) self->owner_enabled = IsWindowEnabled(self->owner_seen);
      self->act_(dialog);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline Player* current = nullptr;
  std::function<void(HWND)> act_;
  HHOOK hook_ = nullptr;
  bool acted_ = false;
};

// The dialog's controls (comdlg32's template): the name field and its buttons.
constexpr int kFileNameEdit = 1152;

void cancel(HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }

TEST(WindowsFolderPicker, TheFolderThePlayerAcceptsComesBackWholeInUnicode) {
  test::TempDir dir;
  const auto folder = dir / utf8_path("Игры Зельвик");
  std::filesystem::create_directories(folder);
  Player player([&](HWND dialog) {
    SetDlgItemTextW(dialog, kFileNameEdit, folder.c_str());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  auto chosen = pick_folder_modal(nullptr, "Папка для игры");
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  EXPECT_TRUE(std::filesystem::equivalent(**chosen, folder)) << path_utf8(**chosen);
  EXPECT_EQ(path_utf8(chosen->value().filename()), "Игры Зельвик");
  EXPECT_EQ(player.title, L"Папка для игры");
}

TEST(WindowsFolderPicker, ACancelledPickIsNoFolderAndThePickerIsModalToItsOwner) {
  test::TestWindow owner;
  ASSERT_NE(owner.handle(), nullptr);
  Player player(cancel);
  auto chosen = pick_folder_modal(owner.handle(), "Папка для игры");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_FALSE(chosen->has_value());
  // While it was open the launcher's window took no input.
  EXPECT_EQ(player.owner_seen, owner.handle());
  EXPECT_FALSE(player.owner_enabled);
  EXPECT_TRUE(IsWindowEnabled(owner.handle()));
}

}  // namespace
}  // namespace zelvik
