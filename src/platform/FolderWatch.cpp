/*
 * Turns inotify events for one folder into one callback per file after a quiet period. Watch
 * creates a non-blocking inotify descriptor and hands it to the asio stream. Read keeps one
 * asynchronous read outstanding, reissuing itself after each batch, and passes each named event to
 * Touched. Touched keeps one timer per file name and restarts it on every event. When a timer runs
 * out untouched, the name leaves the pending map and goes to the callback. A shared flag, cleared
 * by the destructor, lets late handlers return without touching the object.
 */
#include "FolderWatch.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarvo {

TFolderWatch::TFolderWatch(boost::asio::io_context& ACtx, std::chrono::milliseconds AQuiet,
                           std::function<void(const std::string&)> AChanged)
    : FCtx(ACtx), FQuiet(AQuiet), FChanged(std::move(AChanged)), FStream(ACtx) {}

// The flag is cleared before close, so the read that close aborts sees the watch is gone.
TFolderWatch::~TFolderWatch() {
  *FAlive = false;
  boost::system::error_code Ec;
  FStream.close(Ec);
}

std::chrono::milliseconds TFolderWatch::QuietFromEnvironment() {
  const std::chrono::milliseconds Default(200);
  const char* Text = std::getenv("TARVO_RELOAD_QUIET_MS");
  if (!Text)
    return Default;
  int64_t Ms = 0;
  const char* End = Text + std::strlen(Text);
  auto [Ptr, Ec] = std::from_chars(Text, End, Ms);
  // "150" gives 150 ms; "150ms", "-5" or an empty value gives the 200 ms default.
  return Ec == std::errc() && Ptr == End && Ms >= 0 ? std::chrono::milliseconds(Ms) : Default;
}

bool TFolderWatch::Watch(const std::string& AFolder, std::string& AError) {
  const int Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Fd < 0) {
    AError = std::strerror(errno);
    return false;
  }
  // Written in place (cp), or moved into place (a build's rename, mv).
  if (::inotify_add_watch(Fd, AFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    AError = std::strerror(errno);
    ::close(Fd);
    return false;
  }
  // The stream takes ownership of Fd and closes it in the destructor.
  FStream.assign(Fd);
  Read();
  return true;
}

void TFolderWatch::Read() {
  FStream.async_read_some(
      boost::asio::buffer(FBuffer),
      [this, Alive = FAlive](const boost::system::error_code& Ec, std::size_t N) {
        if (!*Alive || Ec)
          return;
        // Each record is a fixed header followed by Event.len bytes of NUL-padded name, which
        // strnlen trims. Records without a name are skipped. The loop stops once fewer bytes than
        // a header remain.
        for (std::size_t P = 0; P + sizeof(inotify_event) <= N;) {
          inotify_event Event;
          std::memcpy(&Event, FBuffer.data() + P, sizeof Event);
          const char* Name = FBuffer.data() + P + sizeof Event;
          if (Event.len > 0)
            Touched(std::string(Name, ::strnlen(Name, Event.len)));
          P += sizeof Event + Event.len;
        }
        Read();
      });
}

void TFolderWatch::Touched(const std::string& AName) {
  // operator[] creates an empty entry the first time a name is seen.
  auto& Timer = FPending[AName];
  if (!Timer)
    Timer = std::make_unique<boost::asio::steady_timer>(FCtx);
  // Each touch starts the quiet period again (and cancels the wait that was running).
  Timer->expires_after(FQuiet);
  // A restarted timer's earlier wait completes with an error and returns, so only the last wait
  // reaches the callback.
  Timer->async_wait([this, AName, Alive = FAlive](const boost::system::error_code& Ec) {
    if (!*Alive || Ec)
      return;
    // The name is captured by value because this erase destroys the map key; afterwards a new
    // touch of the same name starts a fresh timer.
    FPending.erase(AName);
    FChanged(AName);
  });
}

} // namespace tarvo
