#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/instructions.h"
#include "interp/labels.h"
#include "interp/run_counts.h"
#include "interp/run_loop.h"
#include "interp/run_observer.h"
#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun::trace {

struct Options {
  int64_t depth = 8;   ///< stack bytes shown per stack
  int64_t steps = -1;  ///< stop after this many instructions; -1: no limit
  bool onlyJumps = false;
  bool labels = false;
  bool summary = false;
  std::string traceFile;  ///< empty: standard error
};

/// Buffered writing of trace text to a file descriptor, set once the trace has somewhere to go.
/// At a terminal every line goes out as it comes. After the first write that fails, the sink
/// drops everything and remembers why. One thread writes; another may write what is held
/// before the process ends by a signal (FlushBeforeEnd), so the sink is guarded by a mutex.
class TraceSink {
 public:
  TraceSink() = default;
  ~TraceSink() { Flush(); }
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;
  /// From now on the trace goes to |fd|; what was written before goes there first.
  void Open(int fd);
  void Write(std::string_view text);
  void Flush();
  /// Writes what is held as the process is about to end, from any thread, giving up after a
  /// short patience so that a stuck reader or writer cannot keep the process alive.
  void FlushBeforeEnd();
  /// The errno of the first failed write, or 0. Without the mutex: the tracer asks after every
  /// instruction.
  int failure() const { return failure_.load(std::memory_order_relaxed); }

 private:
  void FlushLocked();

  mutable std::mutex mutex_;
  int fd_ = -1;
  bool lineByLine_ = false;
  std::atomic<int> failure_ = 0;  ///< written under the mutex
  std::string buffer_;
};

/// Follows a run of the plain loop and writes what it sees: one line per instruction (or only
/// the control flow), the label table, and a summary.
class Tracer : public RunObserver {
 public:
  Tracer(const Options& options, TraceSink& sink, const SourceMap& map)
      : options_(options), sink_(sink), map_(map) {}

  bool WatchesInstructions() const override { return true; }
  /// Also ends the run (a halt) once the trace cannot be written.
  void Executed(Machine& m, const Dispatched& ran, int64_t next, bool startedRun) override;
  void RunEnded(Machine& m, int64_t resume) override;
  /// Writes the label table when asked for; the run starts next.
  void LabelsScanned(Machine& m, const std::vector<LabelDefinition>& definitions) override;
  void ErrorLine(ErrorKind kind, int64_t place, std::string_view text) override;
  /// Writes why the run stopped early (steps spent), then the summary if asked for.
  void ExecutionEnded(Machine& m, Signal stopped) override;
  /// Writes that memory ran out during the run, then the summary if asked for.
  void OutOfMemory() override;

 private:
  std::string Where(const Machine& m, int64_t position) const;
  std::string Stack(const ByteStack& stack) const;
  void Summary();

  const Options& options_;
  TraceSink& sink_;
  const SourceMap& map_;
  bool running_ = false;
  RunCounts counts_;  ///< its steps number the trace's lines
};

/// Standard streams that write the trace before every read of standard input.
class TeeStreams final : public ConsoleStreams {
 public:
  TeeStreams(ConsoleStreams& inner, TraceSink& sink) : inner_(inner), sink_(sink) {}
  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    return inner_.WriteOut(data, size);
  }
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override {
    return inner_.WriteOutBuffered(data, size);
  }
  HeldRing* HeldBytes() override { return inner_.HeldBytes(); }
  /// Comes before every `,`: the trace so far goes out with the output.
  void FlushOut() override {
    inner_.FlushOut();
    sink_.Flush();
  }
  size_t ReadIn(uint8_t* buffer, size_t capacity) override {
    sink_.Flush();
    return inner_.ReadIn(buffer, capacity);
  }
  void WriteErr(std::string_view text) override { inner_.WriteErr(text); }

 private:
  ConsoleStreams& inner_;
  TraceSink& sink_;
};

/// The printable form of a byte: itself from `!` to `~`, otherwise \xNN (a space is \x20).
std::string ShowByte(uint8_t byte);

}  // namespace stackrun::trace
