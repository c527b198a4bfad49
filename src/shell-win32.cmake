# The Windows shell: the window "main" and its WebView2 web view.
zelvik_layer(zelvik_shell_win32 DIRS shell/win32 DEPS zelvik_commands WebView2::SDK)
# The window's subclass (comctl32), the tray icon and the folder picker (shell32, ole32).
target_link_libraries(zelvik_shell_win32 PUBLIC comctl32)

# The Windows program's start-up pieces shared with the Linux program's (the
# crash record) and its own (the panic hook).
add_library(zelvik_app_windows STATIC app/panic_record.cpp app/windows/panic_hook.cpp)
target_link_libraries(zelvik_app_windows PUBLIC zelvik_shell_win32)
