#include "shell/gtk/folder_picker.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "engine/core/runtime/process_state.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zelvik {

namespace {

// The folder the player accepted, as the file system spells it (bytes, which
// need not be UTF-8); nothing when the picker was closed or cancelled.
std::optional<std::filesystem::path> accepted_folder(GtkFileChooserNative* picker, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(picker));
  if (!file) return std::nullopt;
  char* raw = g_file_get_path(file);
  g_object_unref(file);
  if (!raw) return std::nullopt;  // not a local folder
  std::filesystem::path folder(std::string{raw});
  g_free(raw);
  return folder;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FolderAnswerFn> answer(static_cast<FolderAnswerFn*>(data));
  auto* picker = GTK_FILE_CHOOSER_NATIVE(dialog);
  auto chosen = accepted_folder(picker, response);
  g_object_unref(picker);
  (*answer)(std::move(chosen));
}

void show_picker(const std::string& title, GtkWindow* owner, FolderAnswerFn answer) {
  // Modal to the launcher's window: the page cannot start a launch, a file
  // check or another pick beneath an open picker.
  GtkFileChooserNative* picker = gtk_file_chooser_native_new(title.c_str(), owner,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
  g_signal_connect(picker, "response", G_CALLBACK(on_response), new FolderAnswerFn(std::move(answer)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

}  // namespace

void install_folder_picker(std::function<GtkWindow*()> owner) {
  folder_picker.set([owner = std::move(owner)](std::string title, FolderAnswerFn answer) {
    run_on_main([owner, title = std::move(title), answer = std::move(answer)]() mutable {
      show_picker(title, owner ? owner() : nullptr, std::move(answer));
    });
  });
}

}  // namespace zelvik
