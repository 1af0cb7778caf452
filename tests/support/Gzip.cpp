/*
 * Converts between text and gzip streams in memory by driving zlib directly. gunzip() inflates in
 * rounds and reports whether the stream was complete, while gzipped() deflates in one call.
 * Neither keeps state between calls, and both throw when zlib cannot be set up.
 */
#include "support/Gzip.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace quiva::test {

Gunzipped gunzip(const std::string& bytes) {
  Gunzipped result;
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::vector<char> output(1 << 16);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what the round left unused: 65000 of 65536 means 536 new bytes.
    result.text.append(output.data(), output.size() - stream.avail_out);
    // Out of input part-way: a stream cut short.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
  }
  result.whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return result;
}

std::string gzipped(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound() gives the worst-case size, so a single Z_FINISH call can complete.
  std::string bytes(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
  stream.avail_out = static_cast<uInt>(bytes.size());
  const int status = deflate(&stream, Z_FINISH);
  bytes.resize(bytes.size() - stream.avail_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return bytes;
}

}  // namespace quiva::test
