// FileBytes: the whole content of a file, mapped into memory where the system
// allows, so that reading a large file costs neither a copy nor memory of its
// own beyond the pages the system already caches for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace whichimage {

class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const;
  /// Whether the bytes are a mapping of the file: then a process that
  /// shrinks the file while they are read raises SIGBUS in the reader.
  bool isMapped() const { return mapping_ != nullptr; }

  /// Takes in the file open on fd, mapping a regular file of any size above
  /// zero, and reading anything else (or a file that cannot be mapped) to its
  /// end. The mapping stays valid once fd is closed and the file removed.
  /// 0, or the errno of the call that failed.
  [[nodiscard]] int load(int fd);

 private:
  void unmap();

  void* mapping_ = nullptr;
  std::size_t mappedSize_ = 0;
  std::string read_;
};

}  // namespace whichimage
