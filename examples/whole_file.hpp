// A whole file as text in memory, for the examples: mapped where the system can map it (no copy,
// and only the page cache behind it), read into memory otherwise.
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class WholeFile {
 public:
  // Empty when the file cannot be opened or read.
  static std::optional<WholeFile> open(const char* path) {
    WholeFile file;
    if (file.map(path) || file.read(path)) return file;
    return std::nullopt;
  }

  WholeFile(WholeFile&& other) noexcept
      : read_(std::move(other.read_)), mapped_(other.mapped_), mapped_size_(other.mapped_size_) {
    other.mapped_ = nullptr;
  }
  WholeFile& operator=(WholeFile&&) = delete;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() {
#if defined(__unix__)
    if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
#endif
  }

  [[nodiscard]] std::string_view text() const {
    if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), mapped_size_};
    return read_;
  }

 private:
  WholeFile() = default;

  // A regular, non-empty file, mapped read-only.
  bool map([[maybe_unused]] const char* path) {
#if defined(__unix__)
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      void* at =
          ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (at != MAP_FAILED) {
        mapped_ = at;
        mapped_size_ = static_cast<std::size_t>(status.st_size);
      }
    }
    ::close(fd);
    return mapped_ != nullptr;
#else
    return false;
#endif
  }

  bool read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(std::size_t{1} << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      read_.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
  }

  std::string read_;
  void* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
};
