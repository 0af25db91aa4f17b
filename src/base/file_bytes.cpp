#include "base/file_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "base/interrupted_call.h"

namespace whichimage {

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      read_(std::move(other.read_)) {}

FileBytes::~FileBytes() { unmap(); }

void FileBytes::unmap() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappedSize_);
  mapping_ = nullptr;
  mappedSize_ = 0;
}

std::string_view FileBytes::view() const {
  if (mapping_ != nullptr) return {static_cast<const char*>(mapping_), mappedSize_};
  return read_;
}

int FileBytes::load(int fd) {
  unmap();
  read_.clear();
  struct stat info {};
  if (retryInterrupted([fd, &info] { return ::fstat(fd, &info); }) != 0) return errno;
  const auto size = static_cast<unsigned long long>(info.st_size);
  // A regular file is mapped, or read into room reserved at once where the
  // system will not map it. The limit keeps a size that no string can hold
  // from reaching reserve(), which would end the process without a report.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0 && size <= read_.max_size();
  if (sized) {
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping != MAP_FAILED) {
      // Readers go through the bytes once, front to back.
      static_cast<void>(
          ::posix_madvise(mapping, static_cast<std::size_t>(size), POSIX_MADV_SEQUENTIAL));
      mapping_ = mapping;
      mappedSize_ = static_cast<std::size_t>(size);
      return 0;
    }
  }
  if (sized) read_.reserve(static_cast<std::size_t>(size));
  ReadEnd end = readToEnd(fd, read_);
  return end.errorNumber;
}

}  // namespace whichimage
