// An output file that one run holds for itself while it writes it: opened
// without truncating, locked, and only then emptied, so that a second run on
// the same file finds it in use and leaves it alone. Its buffer goes to the
// disk up to the last line end only, so that what the disk holds of it ends
// on a whole line whenever the run stops. A gzip-compressed file keeps the
// same promise: each piece that reaches the disk is flushed to a byte
// boundary of the stream, so what is there decompresses to whole lines.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace quiva {

class OutputFile : public std::ostream {
 public:
  enum class OpenStatus { opened, inUse, failed };
  enum class Compression { none, gzip };

  /// gzip for a name that ends in ".gz", none for any other.
  static Compression compressionOfName(const std::string& name);

  OutputFile();
  /// Closes the file without writing what is still buffered.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Opens `name` for writing. A regular file is locked (flock) before it is
  /// truncated: `inUse`, with the file untouched, when another open file
  /// holds the lock; other files (a device, a pipe) are neither locked nor
  /// truncated. `failed` when it cannot be opened. With gzip what is
  /// written becomes one gzip member, finished by close.
  OpenStatus open(const std::string& name, Compression compression = Compression::none);
  bool isOpen() const;

  /// Whether `name` can be opened for writing now, found without changing
  /// it: an existing file is opened without truncating it and closed again
  /// (a pipe that no one reads yet counts as writable); for a new file its
  /// directory must exist and be writable.
  static bool canBeWritten(const std::string& name);

  /// Writes everything buffered (and the end of the gzip member) and closes
  /// the file; a failed write sets badbit.
  void close();

 private:
  class LineBuffer;
  std::unique_ptr<LineBuffer> buffer;
};

}  // namespace quiva
