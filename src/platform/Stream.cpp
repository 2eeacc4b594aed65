#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

// Measured by seeking to the end and back, so the position is kept. A file that cannot seek gives
// -1.
std::int64_t TStream::Size() {
  const std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

// A short read throws only after the position has moved past the bytes that did arrive.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::string CannotOpenMessage(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + std::strerror(err);
}

TFileStream::TFileStream(const std::string& path, unsigned mode) {
  // Without blocking: opening a named pipe waits for its other end, which may never come,
  // and a device may wait for its medium. What is not a plain file is refused below.
  const int access = mode == fmCreate ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  fd_ = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) throw EFOpenError(CannotOpenMessage(path, errno));
  // Asked of the open file, not of its name, which could meanwhile name something else.
  // A folder, a pipe, a socket or a device has no picture of a known size to read; a
  // folder is told as such, anything else as an operation this program does not support.
  struct stat st {};
  int refused = 0;
  if (::fstat(fd_, &st) != 0) {
    refused = errno;
  } else if (S_ISDIR(st.st_mode)) {
    refused = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    refused = ENOTSUP;
  } else {
    // A plain file reads alike either way; blocking is cleared as a plain open has it.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) refused = errno;
  }
  if (refused != 0) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(CannotOpenMessage(path, refused));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  // One read call may deliver less than asked, so keep asking. An interruption by a signal is
  // retried; end of file or a real error stops the loop with the count so far.
  while (done < count) {
    const ssize_t got = ::read(fd_, out + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, in + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // Seek may leave the position beyond the end; reading there gives 0 bytes.
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<std::size_t>(position_ + count);
  // Growing fills any gap with zeros: with 4 bytes held and the position at 6, writing 2 gives 8
  // bytes, of which bytes 4 and 5 are zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                            : origin == TSeekOrigin::soCurrent
                                ? position_
                                : static_cast<std::int64_t>(data_.size());
  const std::int64_t pos = base + offset;
  if (pos < 0) return -1;
  position_ = pos;
  return position_;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  const std::int64_t size = file.Size();
  // Read into a local vector first, so a failed read leaves the old data and position in place. A
  // size of -1 counts as empty.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  file.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  file.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}
