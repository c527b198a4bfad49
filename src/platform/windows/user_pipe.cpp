/*
 * Serves and opens named pipes meant for one user. create() claims the name with a first instance;
 * accept() then waits on the listening instance, puts a new one in its place and hands the
 * connected one over as a NamedPipe. A stop event, which another thread may set, ends that wait
 * for good. The client side opens the name and checks who owns the pipe before it returns the
 * connection.
 */
#include "platform/system_error_message.hpp"
#include "platform/windows/user_pipe.hpp"

#include <sddl.h>

#include <utility>
#include <vector>

#include "platform/windows/file_owner.hpp"
#include "platform/windows/named_pipe.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform::windows {
namespace {

constexpr DWORD kBufferSize = 64 * 1024;

std::string system_text(DWORD error) { return system_error_message({static_cast<int>(error), std::system_category()}); }

}  // namespace

std::wstring this_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // Meant to fail: with no buffer it only reports the size needed. The size stays 0 when even that
  // fails, which the test below catches.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> bytes(size);
  std::wstring text;
  LPWSTR converted = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, bytes.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(bytes.data())->User.Sid, &converted)) {
    text = converted;
    LocalFree(converted);
  }
  CloseHandle(token);
  return text;
}

std::expected<std::unique_ptr<UserPipeListener>, std::error_code> UserPipeListener::create(
    const std::wstring& name, std::chrono::milliseconds read_limit) {
  AccessList access = user_only_access();
  // Without a list the descriptor would carry a null DACL, which lets everyone in, so the failure
  // ends here.
  if (!access) return std::unexpected(std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  const HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_event == nullptr) return std::unexpected(last_error());
  // From here the listener owns the stop event, and its destructor closes it on the early returns
  // below.
  std::unique_ptr<UserPipeListener> listener(
      new UserPipeListener(name, read_limit, std::move(access), stop_event));
  // The first instance claims the name: Windows refuses it when the name
  // exists. Wine makes it regardless, so the name is looked up first too
  // (without connecting to whatever serves it).
  if (WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    // Any answer but "not found" counts as taken, a pipe whose instances are all busy included.
    return std::unexpected(std::error_code(ERROR_ALREADY_EXISTS, std::system_category()));
  }
  // Only the first instance carries this flag; later ones would fail with it, as the name exists
  // by then.
  listener->listening_ = listener->new_instance(FILE_FLAG_FIRST_PIPE_INSTANCE);
  if (listener->listening_ == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return listener;
}

UserPipeListener::UserPipeListener(std::wstring name, std::chrono::milliseconds read_limit, AccessList access,
                                   HANDLE stop_event)
    : name_(std::move(name)), read_limit_(read_limit), access_(std::move(access)), stop_event_(stop_event) {}

UserPipeListener::~UserPipeListener() {
  // No accept() may still be running here, as it waits on these handles.
  if (listening_ != INVALID_HANDLE_VALUE) CloseHandle(listening_);
  CloseHandle(stop_event_);
}

// The event is manual-reset, so it stays set and later accept() calls see it too.
void UserPipeListener::stop() { SetEvent(stop_event_); }

// One instance of the pipe, each with the access list of this user alone.
HANDLE UserPipeListener::new_instance(DWORD extra_flags) {
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, access_.get(), FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | extra_flags,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &attributes);
}

std::expected<std::unique_ptr<LocalSocket>, std::string> UserPipeListener::accept() {
  if (WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0) return nullptr;
  // Invalid when the previous call could not make a successor; tried again here.
  if (listening_ == INVALID_HANDLE_VALUE) {
    listening_ = new_instance();
    if (listening_ == INVALID_HANDLE_VALUE) return std::unexpected(system_text(GetLastError()));
  }
  const HANDLE connected_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (connected_event == nullptr) return std::unexpected(system_text(GetLastError()));
  OVERLAPPED operation{};
  operation.hEvent = connected_event;
  bool connected = ConnectNamedPipe(listening_, &operation) != 0;
  DWORD error = connected ? ERROR_SUCCESS : GetLastError();
  // The client came before ConnectNamedPipe was called. No operation is pending then and the event
  // stays unset, so waiting for it would hang.
  if (!connected && error == ERROR_PIPE_CONNECTED) connected = true;
  if (!connected && error == ERROR_IO_PENDING) {
    const HANDLE events[] = {connected_event, stop_event_};
    // The lower index wins when both are set, so a client that arrived together with stop() is
    // still handed over.
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0) {
      // The system may write to `operation` until the cancelled call has finished, and it lives on
      // this stack, so wait for that before leaving.
      CancelIoEx(listening_, &operation);
      DWORD ignored = 0;
      GetOverlappedResult(listening_, &operation, &ignored, TRUE);
      CloseHandle(connected_event);
      return nullptr;
    }
    DWORD ignored = 0;
    connected = GetOverlappedResult(listening_, &operation, &ignored, FALSE) != 0;
    error = connected ? ERROR_SUCCESS : GetLastError();
  }
  CloseHandle(connected_event);
  if (!connected) {
    // A client that came and went at once: this instance is spent. Its
    // successor listens before it closes, so the name never lapses.
    CloseHandle(std::exchange(listening_, new_instance()));
    return std::unexpected(system_text(error));
  }
  // A failed successor does not cost this client its connection; it leaves the listening handle
  // invalid for the next call to retry.
  const HANDLE client = std::exchange(listening_, new_instance());
  return std::make_unique<NamedPipe>(client, read_limit_);
}

std::expected<std::unique_ptr<LocalSocket>, std::error_code> connect_user_pipe(
    const std::wstring& name, std::chrono::milliseconds read_limit) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // SECURITY_IDENTIFICATION lets the server learn who the client is but not act as that user,
    // which matters because the owner is checked only after connecting.
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
    // Every instance is serving another client: wait for one to listen again.
    if (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(read_limit.count()))) break;
  }
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  if (!owned_by_this_user(pipe)) {
    CloseHandle(pipe);
    return std::unexpected(std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  }
  return std::make_unique<NamedPipe>(pipe, read_limit);
}

DWORD pipe_server_process(const LocalSocket& connection) {
  const auto* pipe = dynamic_cast<const NamedPipe*>(&connection);
  return pipe ? pipe->server_process() : 0;
}

}  // namespace zelvik::platform::windows
