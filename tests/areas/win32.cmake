# The Windows shell's tests link the shell itself (the stand-in takes the
# place of the WebView2 runtime only).
target_link_libraries(test_win32 PRIVATE zelvik_shell_win32)
