# The Windows shell: the window "main" and its WebView2 web view.
zelvik_layer(zelvik_shell_win32 DIRS shell/win32 DEPS zelvik_commands WebView2::SDK)
