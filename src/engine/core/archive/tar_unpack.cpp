#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>
#include <string>

#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/archive/gzip_source.hpp"
#include "engine/core/archive/unpack_session.hpp"

namespace zelvik {

namespace {

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using TarReader = std::unique_ptr<archive, ArchiveFree>;

std::string reader_message(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "неизвестная ошибка чтения архива";
}

la_ssize_t read_decompressed(archive* reader, void* source, const void** block) {
  auto got = static_cast<GzipSource*>(source)->read();
  if (!got) {
    archive_set_error(reader, EIO, "%s", got.error().c_str());
    return ARCHIVE_FATAL;
  }
  *block = got->data();
  return static_cast<la_ssize_t>(got->size());
}

// The tar stream inside the gzip data; only the tar format is read from it.
Result<TarReader> open_tar(GzipSource& source) {
  TarReader reader(archive_read_new());
  if (!reader) return fail(damaged_archive_text("нет памяти для чтения архива"));
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), &source, nullptr, read_decompressed, nullptr) != ARCHIVE_OK) {
    return fail(damaged_archive_text(reader_message(reader.get())));
  }
  return reader;
}

// The next entry, nothing at the end of the archive, or the reader's message.
std::expected<archive_entry*, std::string> next_entry(archive* reader) {
  archive_entry* entry = nullptr;
  const int result = archive_read_next_header(reader, &entry);
  if (result == ARCHIVE_EOF) return nullptr;
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return std::unexpected(reader_message(reader));
  return entry;
}

uint64_t declared_size(archive_entry* entry) {
  if (!archive_entry_size_is_set(entry)) return 0;
  const la_int64_t size = archive_entry_size(entry);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// A file whose data leaves holes for the reader to fill with zeros is
// refused: GNU's sparse entries and its "realsize" field (on any entry) and
// PAX's sparse map make a header of a few bytes stand for gigabytes, and no
// runtime we unpack has one. The blocks must follow each other from offset 0
// and end where the entry does; reading them copies nothing.
Status check_no_holes(archive* reader, archive_entry* entry) {
  const auto refused = [] {
    return fail(damaged_archive_text("разреженный файл в архиве не поддерживается"));
  };
  if (archive_entry_sparse_count(entry) > 0) return refused();
  la_int64_t expected = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF) return offset == expected ? Status{} : refused();
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
      return fail(damaged_archive_text(reader_message(reader)));
    if (offset != expected) return refused();
    expected += static_cast<la_int64_t>(size);
  }
}

// The first pass reads every header and the whole compressed stream, so a
// damaged archive is found before anything is written.
Result<uint64_t> declared_total(const platform::FileHandle& file) {
  GzipSource source(file);
  auto reader = open_tar(source);
  if (!reader) return std::unexpected(reader.error());
  uint64_t sum = 0;
  for (;;) {
    auto entry = next_entry(reader->get());
    if (!entry) return fail(damaged_archive_text(entry.error()));
    if (*entry == nullptr) break;
    sum = add_declared_size(sum, declared_size(*entry));
    // Refused at the first header that crosses the limit, before the reader
    // inflates what that entry claims to hold.
    if (auto within = check_declared_total(sum); !within) return std::unexpected(within.error());
    if (archive_entry_filetype(*entry) == AE_IFREG && archive_entry_hardlink(*entry) == nullptr) {
      if (auto whole = check_no_holes(reader->get(), *entry); !whole) return std::unexpected(whole.error());
    }
  }
  if (auto checked = source.finish(); !checked) return fail(damaged_archive_text(checked.error()));
  return sum;
}

Status unpack_entry(archive* reader, archive_entry* entry, UnpackSession& session) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) return {};
  auto target = session.target_of(name);
  if (!target) return {};

  if (const char* link = archive_entry_hardlink(entry)) {
    auto existing = session.target_of(link);
    return existing ? session.link_file(*target, *existing) : Status{};
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return session.make_folder(*target);
    case AE_IFREG: {
      auto read = [&](std::span<char> buffer) -> std::expected<size_t, std::string> {
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        if (got < 0) return std::unexpected(reader_message(reader));
        return static_cast<size_t>(got);
      };
      const unsigned mode = archive_entry_perm(entry) & 0777;
      return session.write_file(*target, declared_size(entry), mode != 0 ? mode : 0666, read);
    }
    default:
      return {};  // symbolic links, devices, pipes and sockets are never created
  }
}

Status unpack_entries(const platform::FileHandle& file, UnpackSession& session) {
  GzipSource source(file);
  auto reader = open_tar(source);
  if (!reader) return std::unexpected(reader.error());
  for (;;) {
    auto entry = next_entry(reader->get());
    if (!entry) return fail(damaged_archive_text(entry.error()));
    if (*entry == nullptr) return {};
    if (auto done = unpack_entry(reader->get(), *entry, session); !done) return done;
  }
}

}  // namespace

Status unpack_tar_gz(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                     const UnpackSeams& seams) {
  auto file = open_archive(archive_path);
  if (!file) return std::unexpected(file.error());
  auto declared = declared_total(*file);
  if (!declared) return std::unexpected(declared.error());

  UnpackSession session(destination, *declared, seams);
  if (auto done = unpack_entries(*file, session); !done) {
    return fail(session.clean_up(done.error()));
  }
  return {};
}

}  // namespace zelvik
