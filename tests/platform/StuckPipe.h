#pragma once
// A named pipe that nobody writes to, for tests of code that must refuse it without waiting
// on it. Should that code block anyway, the pipe's other end is opened after a while, so the
// test fails (Unblocked) instead of hanging the run.
//
//   StuckPipe pipe(dir / "frame.png");
//   EXPECT_THROW(TFileStream(pipe.Path(), fmOpenRead), EFOpenError);
//   EXPECT_FALSE(pipe.Unblocked());

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class StuckPipe {
 public:
  explicit StuckPipe(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watcher_ = std::thread([this] { Watch(); });
  }
  StuckPipe(const StuckPipe&) = delete;
  StuckPipe& operator=(const StuckPipe&) = delete;
  ~StuckPipe() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

  const std::string& Path() const { return path_; }
  bool Made() const { return made_; }
  // Something was still waiting on the pipe long after it was made.
  bool Unblocked() const { return unblocked_; }

 private:
  void Watch() {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(mutex_);
    // Far longer than any refusal takes, even under the sanitizers.
    if (wake_.wait_for(lock, 30s, [this] { return done_; })) return;
    // A writer that comes and goes: a blocked open returns, and its reads find the end.
    while (!done_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        unblocked_ = true;
        ::close(fd);
      }
      wake_.wait_for(lock, 100ms, [this] { return done_; });
    }
  }

  std::string path_;
  bool made_ = false;
  std::atomic<bool> unblocked_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;
};
