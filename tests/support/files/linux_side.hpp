#pragma once
#ifdef _WIN32
#include <filesystem>
#include <string>

namespace zelvik::test {

// Under Wine: the Linux name of a Windows path (Wine's own
// wine_get_unix_file_name), as text for a Linux command line. The tests'
// folders have ASCII names, whose bytes pass as they are.
std::wstring linux_name(const std::filesystem::path& path);

// Under Wine: starts a Linux program (`command`, its first word a Windows path
// such as Z:\bin\ln). Wine starts it as it is, with no process to wait for:
// the caller waits for what the program does. False when it did not start.
bool start_linux_program(std::wstring command);

}  // namespace zelvik::test
#endif
