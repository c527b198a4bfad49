#pragma once
#include <string>

namespace zelvik {

// Where Java runtimes come from: the two vendors' catalogues, Azul's download
// host, and a mirror of the Adoptium archives. Tests point them at loopback
// fixture servers.
struct JavaSources {
  // The Adoptium API origin ("/v3/assets/latest/…" follows).
  std::string adoptium_api = "https://api.adoptium.net";
  // The Azul metadata API origin ("/metadata/v1/zulu/packages/…" follows).
  std::string azul_api = "https://api.azul.com";
  // azul_download_prefix: only archive addresses beginning with it are taken
  // from Azul's catalogue.
  std::string azul_download_prefix = "https://cdn.azul.com/";
  // The mirror's folder of Adoptium archives ("/{major}/jre/{arch}/{os}/{name}" follows).
  std::string mirror_base = "https://mirrors.tuna.tsinghua.edu.cn/Adoptium";
};

}  // namespace zelvik
