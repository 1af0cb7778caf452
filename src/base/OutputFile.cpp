#include "base/OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <vector>

namespace quiva {

namespace {

/// One gzip member in the making (zlib's deflate with a gzip header). Level 1:
/// results rows compress to about 40% there at some 100 MB/s, where the
/// default level 6 gains a tenth of the size at a sixth of the speed, far
/// slower than a scan writes its rows.
class GzipMember {
 public:
  GzipMember() : ready(deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK) {}
  ~GzipMember() {
    if (ready) deflateEnd(&stream);
  }
  GzipMember(const GzipMember&) = delete;
  GzipMember& operator=(const GzipMember&) = delete;

  bool isReady() const { return ready; }

  /// Compresses `size` bytes and hands every compressed byte to `write`
  /// (const char*, std::size_t) -> bool: all of them, flushed to a byte
  /// boundary, or with `last` up to the end of the member. False when
  /// `write` fails.
  template <typename Write>
  bool compress(const char* data, std::size_t size, bool last, Write&& write) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int status = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) return false;
      if (!write(output.data(), output.size() - stream.avail_out)) return false;
    } while (stream.avail_out == 0);
    return !last || status == Z_STREAM_END;
  }

 private:
  z_stream stream{};
  bool ready;
  std::vector<char> output = std::vector<char>(std::size_t{1} << 16);
};

}  // namespace

class OutputFile::LineBuffer : public std::streambuf {
 public:
  LineBuffer() : storage(capacity) { setp(storage.data(), storage.data() + storage.size()); }
  ~LineBuffer() override { closeDescriptor(); }

  void attach(int descriptor, std::unique_ptr<GzipMember> member) {
    fd = descriptor;
    gzip = std::move(member);
    failed = false;
    setp(storage.data(), storage.data() + storage.size());
  }
  bool isAttached() const { return fd >= 0; }

  /// Writes [pbase, end) and keeps the rest of the buffer at its front.
  bool writeUpTo(char* end) {
    const bool written = emit(pbase(), static_cast<std::size_t>(end - pbase()), false);
    const std::size_t rest = static_cast<std::size_t>(pptr() - end);
    std::memmove(storage.data(), end, rest);
    setp(storage.data(), storage.data() + storage.size());
    pbump(static_cast<int>(rest));
    return written;
  }
  char* lastLineEnd() {
    for (char* p = pptr(); p != pbase(); --p) {
      if (p[-1] == '\n') return p;
    }
    return pbase();
  }
  /// Writes what is buffered and closes; false when a write failed.
  bool finish() {
    bool written = !failed;
    if (fd >= 0 && written) written = emit(pbase(), static_cast<std::size_t>(pptr() - pbase()), true);
    setp(storage.data(), storage.data() + storage.size());
    if (!closeDescriptor()) written = false;
    gzip.reset();
    return written;
  }

 protected:
  int_type overflow(int_type c) override {
    if (fd < 0 || failed) return traits_type::eof();
    // A line longer than the whole buffer goes out in pieces.
    char* end = lastLineEnd();
    if (!writeUpTo(end == pbase() ? pptr() : end)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return fd >= 0 && !failed && writeUpTo(pptr()) ? 0 : -1; }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 16;

  /// Writes `size` bytes, compressed when the file is; `last` ends the file's
  /// gzip member.
  bool emit(const char* data, std::size_t size, bool last) {
    if (gzip == nullptr) return writeAll(data, size);
    if (size == 0 && !last) return !failed;
    if (!gzip->compress(data, size, last, [this](const char* bytes, std::size_t n) { return writeAll(bytes, n); })) {
      failed = true;
    }
    return !failed;
  }
  bool writeAll(const char* data, std::size_t size) {
    while (size > 0 && !failed) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return !failed;
  }
  bool closeDescriptor() {
    if (fd < 0) return true;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return closed;
  }

  std::vector<char> storage;
  std::unique_ptr<GzipMember> gzip;
  int fd = -1;
  bool failed = false;
};

OutputFile::OutputFile() : std::ostream(nullptr), buffer(std::make_unique<LineBuffer>()) { rdbuf(buffer.get()); }

OutputFile::~OutputFile() = default;

OutputFile::Compression OutputFile::compressionOfName(const std::string& name) {
  return name.ends_with(".gz") ? Compression::gzip : Compression::none;
}

OutputFile::OpenStatus OutputFile::open(const std::string& name, Compression compression) {
  std::unique_ptr<GzipMember> member;
  if (compression == Compression::gzip) {
    member = std::make_unique<GzipMember>();
    if (!member->isReady()) {
      setstate(std::ios::failbit);
      return OpenStatus::failed;
    }
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    setstate(std::ios::failbit);
    return OpenStatus::failed;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    // A file system without locks cannot tell; the run goes on unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return OpenStatus::inUse;
    }
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      setstate(std::ios::failbit);
      return OpenStatus::failed;
    }
  }
  buffer->attach(fd, std::move(member));
  clear();
  return OpenStatus::opened;
}

bool OutputFile::isOpen() const { return buffer->isAttached(); }

bool OutputFile::canBeWritten(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == ENXIO) return true;
  if (errno != ENOENT) return false;
  const std::filesystem::path directory = std::filesystem::path(name).parent_path();
  return ::access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) == 0;
}

void OutputFile::close() {
  if (!buffer->finish()) setstate(std::ios::badbit);
}

}  // namespace quiva
