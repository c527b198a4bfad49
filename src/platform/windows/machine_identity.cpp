#include "platform/machine_identity.hpp"

#include "platform/windows/registry.hpp"

namespace zelvik::platform {

using windows::read_registry_text;
using windows::RegistryRoot;

// Windows keeps the installation's GUID and the firmware's names in the
// registry; `root` (a stand-in root for the Linux files) does not apply.
MachineIdentityValues read_machine_identity(const std::filesystem::path&) {
  MachineIdentityValues values;
  values.machine_guid =
      read_registry_text(RegistryRoot::local_machine, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid")
          .value_or("");
  constexpr std::wstring_view bios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
  values.board_product = read_registry_text(RegistryRoot::local_machine, bios, L"BaseBoardProduct").value_or("");
  values.system_product =
      read_registry_text(RegistryRoot::local_machine, bios, L"SystemProductName").value_or("");
  return values;
}

}  // namespace zelvik::platform
