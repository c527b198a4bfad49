#include "engine/core/archive/zip_open.hpp"

namespace zelvik {

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

zip_t* open_zip_from(platform::FileHandle& file, int& code) {
#ifdef _WIN32
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_win32handle_create(file.native(), 0, -1, &error);
  // From here the source owns the handle and closes it when it is freed,
  // with the archive or on a failed open: closed twice, the handle's number
  // could meanwhile name another thread's handle.
  if (source != nullptr) file.release();
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  return archive;
#else
  zip_t* archive = zip_fdopen(file.native(), 0, &code);
  if (archive != nullptr) file.release();
  return archive;
#endif
}

std::expected<zip_t*, ZipOpenError> open_zip_file(const std::filesystem::path& path) {
  auto file = platform::FileHandle::open_read(path);
  if (!file) return std::unexpected(ZipOpenError{file.error(), 0});
  int code = 0;
  zip_t* archive = open_zip_from(*file, code);
  if (archive == nullptr) return std::unexpected(ZipOpenError{{}, code});
  return archive;
}

}  // namespace zelvik
