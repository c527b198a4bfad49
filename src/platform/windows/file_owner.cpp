/*
 * Decides whether an open file belongs to this user and builds an access list for this user alone,
 * both from the SIDs in the process's token. Those SIDs lie inside the byte buffers token_part
 * returns, so each buffer must outlive the pointers taken from it.
 */
#include "platform/windows/file_owner.hpp"

#include <aclapi.h>

#include <vector>

namespace zelvik::platform::windows {

namespace {

// One part of this process's access token (TOKEN_USER, TOKEN_OWNER), as raw bytes.
std::vector<char> token_part(TOKEN_INFORMATION_CLASS part) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This first call only asks for the size; if that stays 0, the caller gets an empty buffer.
  GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<char> bytes(size);
  if (size == 0 || !GetTokenInformation(token, part, bytes.data(), size, &size)) bytes.clear();
  CloseHandle(token);
  return bytes;
}

}  // namespace

bool owned_by_this_user(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    // An owner that cannot be read counts as someone else; the query needs a handle opened with
    // READ_CONTROL.
    return false;
  }
  bool mine = false;
  if (owner != nullptr) {
    const auto user = token_part(TokenUser);
    const auto default_owner = token_part(TokenOwner);
    mine = (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
           (!default_owner.empty() &&
            EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner));
  }
  // owner points into this descriptor, so it is freed only after the comparisons.
  LocalFree(descriptor);
  return mine;
}

AccessList user_only_access() {
  const auto token_user = token_part(TokenUser);
  if (token_user.empty()) return nullptr;
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = SET_ACCESS;
  // Files and folders made inside later inherit the entry.
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName =
      static_cast<LPWSTR>(reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid);
  PACL list = nullptr;
  // The entry's SID is copied into the list.
  if (SetEntriesInAclW(1, &entry, nullptr, &list) != ERROR_SUCCESS) return nullptr;
  return AccessList(list);
}

}  // namespace zelvik::platform::windows
