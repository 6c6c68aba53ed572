// The log's way out of the core thread: lines go into a bounded queue that a writer thread of
// its own drains into a file descriptor (stdout). A reader that stops reading then stalls only
// the writer; while the queue is full, lines are dropped and counted, and the count is written
// ("N log lines dropped") as soon as the reader takes bytes again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace tarvo {

class TLogWriter {
public:
  // AMaxBytes bounds the queued text; a single longer line is still taken into an empty queue.
  explicit TLogWriter(int AFd, std::size_t AMaxBytes = 4u << 20);
  // Stops with a wait of one second.
  ~TLogWriter();
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // Queues AText and a line end. Never waits for the reader: past the bound the line is
  // dropped and counted. Thread-safe.
  void Write(std::string_view AText);
  // As Write, but taken even past the bound: for the few lines a reader waits for (the
  // "listening" line), which must not be lost to a flood before them.
  void WriteAlways(std::string_view AText);

  // Writes what is queued and ends the writer, waiting at most ATimeout. False when the reader
  // did not take it all in time: the rest is given up and the writer is left to end with the
  // process (it may sit in a write that never returns). Later writes are dropped.
  bool Stop(std::chrono::milliseconds ATimeout);

  // Lines dropped so far, reported or not.
  uint64_t Dropped() const;

private:
  struct TState;
  static void Enqueue(TState& S, std::string_view AText, bool AAlways);
  static void Drain(const std::shared_ptr<TState>& S);

  std::shared_ptr<TState> FState; // shared with the writer thread, which may outlive this
  std::thread FThread;
};

} // namespace tarvo
