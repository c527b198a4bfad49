#pragma once
// The file side of one download attempt, kept off the thread that drives the
// transfers: the part file is opened, the body hashed and written in the
// order it arrived, and a complete file checked, all as file work on other
// threads. The driving thread only hands the bytes over, so many
// transfers are hashed and written at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "base/result.hpp"
#include "engine/core/download/checksum.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// Runs one piece of file work on another thread.
using FileWorkFn = std::function<void(std::function<void()>)>;

// A kept part file is re-hashed in reads of this size before appending.
inline constexpr size_t kResumeReadSize = 1024 * 1024;
// Bytes received are handed over in pieces of this size (smaller ones at the
// end of a driver's turn when progress is shown, and the last one).
inline constexpr size_t kPartPieceSize = 256 * 1024;
// A writer holding more than this many bytes not yet written is full: the
// transfer waits until it has written them down to kPartLowMark.
inline constexpr size_t kPartHighMark = 1024 * 1024;
inline constexpr size_t kPartLowMark = 256 * 1024;

struct PartWriterPlan {
  std::filesystem::path part;
  // Appends to the part file's bytes (a resumption), which are fed to the
  // digest first; otherwise the part file is created or emptied.
  bool append = false;
  // The bytes in the part file already; where `written` starts when appending.
  uint64_t offset = 0;
  // Writes the bytes from this offset on, keeping the rest of the part file
  // (one range of a file fetched in several); `written` then counts this
  // range's bytes. Not with `append` or a checksum: the whole file is checked
  // once every range is in.
  std::optional<uint64_t> at = {};
  // A digest to compute (a non-blank one), or none.
  std::optional<Checksum> checksum = {};
  // Compared with the bytes written when there is no digest.
  std::optional<uint64_t> size = {};
  // Wakes the driver after every piece written, not only when a full writer
  // has room again (for downloads that report their progress).
  bool wake_on_every_piece = false;
};

// How the attempt's bytes ended up once the writer is done.
struct PartOutcome {
  enum class Verdict {
    Written,         // closed, not checked
    Passed,          // closed, and the digest (else the size) checked out
    DiskFailed,      // a write, read or close failed: `failure`
    DigestMismatch,  // the digest differs from the expected one
    SizeMismatch,    // no digest, and the length differs from the expected one
    Discarded,
  };
  Verdict verdict = Verdict::Written;
  std::optional<Failure> failure = {};
  uint64_t written = 0;
  // What close()'s `after_passed` answered, when the bytes passed and it ran.
  std::optional<Status> after = {};
};

// Closing the part file; tests pass a failing one. A local disk never fails
// a close, but a network or full one may report a late write failure only
// there.
struct PartWriterSeams {
  std::function<std::error_code(platform::FileHandle&)> close = {};

  static PartWriterSeams real();
};

class PartWriter {
 public:
  // `wake` is called from the file work when the driver should look again:
  // a full writer has room, a write failed, the writer is done.
  PartWriter(PartWriterPlan plan, FileWorkFn file_work, std::function<void()> wake,
             PartWriterSeams seams = PartWriterSeams::real());
  ~PartWriter();  // a writer not yet ended is discarded
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // On the driving thread: takes a copy of the piece.
  void add(std::string_view piece);
  // The end of a driver's turn. A writer that wakes on every piece (its
  // download shows progress) hands the bytes taken so far to the file work;
  // any other keeps them until a whole piece is taken or the writer closes,
  // so a body smaller than a piece costs one piece of file work: opened,
  // written, checked and renamed together.
  void flush();
  // True when the bytes taken and not yet written exceed kPartHighMark; the
  // writer then wakes the driver once they are down to kPartLowMark.
  bool full();
  // The failure of a write, read or open that already happened.
  std::optional<Failure> failure() const;
  // Bytes in the part file so far, resumed ones included.
  uint64_t written() const;

  // No more bytes: the rest is written and the file closed; with `check`
  // the bytes are then checked (the digest, else the size), and bytes that
  // passed are handed on by `after_passed` in the same piece of file work (the
  // part file renamed onto its target), its answer in the outcome.
  void close(bool check, std::function<Status()> after_passed = {});
  // No more bytes: those not yet written are dropped and the file closed.
  void discard();
  // True once close() or discard() has run its course.
  bool ended() const;
  // The outcome, once ended().
  PartOutcome outcome() const;

  // What the writer shares with its file work.
  struct State;

 private:
  // Queues the bytes taken so far; the lock on the state's mutex is held.
  void queue_pending();
  void hand_over();
  std::shared_ptr<State> state_;
  std::string pending_;  // taken, not yet handed over
  bool closing_ = false;
};

}  // namespace zelvik
