#pragma once
#include <filesystem>
#include <string>

namespace zelvik::platform {

// The installation's and the hardware's names that identify this computer,
// as the system keeps them (untrimmed; empty when one cannot be read).
struct MachineIdentityValues {
  std::string machine_guid;    // Linux: /etc/machine-id, else /var/lib/dbus/machine-id
  std::string board_product;   // Linux: /sys/class/dmi/id/board_name
  std::string system_product;  // Linux: /sys/class/dmi/id/product_name
};

// The values read below `root` ("/" for the running system).
MachineIdentityValues read_machine_identity(const std::filesystem::path& root = "/");

}  // namespace zelvik::platform
