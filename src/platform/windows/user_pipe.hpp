#pragma once
#include <windows.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "platform/local_socket.hpp"
#include "platform/windows/file_owner.hpp"

namespace zelvik::platform::windows {

// The text of this process's user's security identifier ("S-1-5-21-…"),
// empty when the token cannot be read. Pipe names are one namespace for the
// whole machine, so a name meant for one user carries it.
std::wstring this_user_sid();

// The serving end of a named pipe (\\.\pipe\NAME) that only this process's
// user may open: its access list names that user alone, and clients from
// other machines are refused. Creating it fails when the name is taken
// already (whoever took it, and whatever they let in), so nobody can sit on
// the name before it and take the connections meant for it.
class UserPipeListener {
 public:
  static std::expected<std::unique_ptr<UserPipeListener>, std::error_code> create(
      const std::wstring& name, std::chrono::milliseconds read_limit);
  ~UserPipeListener();
  UserPipeListener(const UserPipeListener&) = delete;
  UserPipeListener& operator=(const UserPipeListener&) = delete;

  // Waits for the next client and hands over its connection, whose reads wait
  // at most the read limit. A new instance of the pipe listens meanwhile, so
  // the name never lapses. Nothing (a null pointer) once stop() was called;
  // the system's text when the pipe fails.
  std::expected<std::unique_ptr<LocalSocket>, std::string> accept();

  // Wakes a waiting accept() and makes every later one return nothing; may be
  // called from any thread.
  void stop();

 private:
  UserPipeListener(std::wstring name, std::chrono::milliseconds read_limit, AccessList access,
                   HANDLE stop_event);
  HANDLE new_instance(DWORD extra_flags = 0);

  std::wstring name_;
  std::chrono::milliseconds read_limit_;
  AccessList access_;
  HANDLE listening_ = INVALID_HANDLE_VALUE;
  HANDLE stop_event_;
};

// Connects to a pipe made by this process's user; its reads wait at most
// `read_limit`, and so does the wait for a busy pipe. The owner is checked
// once connected: a pipe someone else made under that name is refused with
// ERROR_ACCESS_DENIED, as Windows refuses one whose access list keeps this
// user out. No such pipe: ERROR_FILE_NOT_FOUND.
std::expected<std::unique_ptr<LocalSocket>, std::error_code> connect_user_pipe(
    const std::wstring& name, std::chrono::milliseconds read_limit);

// The id of the process that serves a connection of connect_user_pipe; 0
// for any other connection, or when the system does not tell.
DWORD pipe_server_process(const LocalSocket& connection);

}  // namespace zelvik::platform::windows
