// Watches one folder for files that were written or moved into it (inotify) and reports each
// file once it has been quiet for a while, so a file copied in several writes, or replaced by a
// build in several steps, is reported once, when it is complete.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarvo {

class TFolderWatch {
public:
  // AChanged gets the file's name (not its path) on the io_context's thread.
  TFolderWatch(boost::asio::io_context& ACtx, std::chrono::milliseconds AQuiet,
               std::function<void(const std::string&)> AChanged);
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Starts watching AFolder; false (with the reason in AError) when inotify refuses.
  bool Watch(const std::string& AFolder, std::string& AError);

  // TARVO_RELOAD_QUIET_MS from the environment when it is a number of milliseconds, else 200.
  static std::chrono::milliseconds QuietFromEnvironment();

private:
  void Read();
  void Touched(const std::string& AName);

  boost::asio::io_context& FCtx;
  std::chrono::milliseconds FQuiet;
  std::function<void(const std::string&)> FChanged;
  boost::asio::posix::stream_descriptor FStream;
  std::array<char, 16384> FBuffer{};
  std::map<std::string, std::unique_ptr<boost::asio::steady_timer>> FPending;
  // Handlers that outlive the watch see it is gone.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace tarvo
