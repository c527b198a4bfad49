#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace zelvik::test {

// A fresh folder under the system temp folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points HOME and XDG_DATA_HOME into a temp folder, so the data folder is
// <temp>/data/ru.zelvikrp.launcher and the home folder is <temp>/home.
// On Windows, where the shell gives both folders, the same two are put in
// its place for the object's lifetime.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }

 private:
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv xdg_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvik::test
