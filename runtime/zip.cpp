/*
 * Streams one deflated file into a ZIP container, passing each piece of output to out_ as soon as
 * it exists. Begin must come first and writes the local header, Write may follow any number of
 * times, and Finish ends the stream and writes the trailing records. The CRC and the byte counts
 * gathered on the way fill those records, and a total beyond 32 bits is refused with E_TOO_LARGE.
 */
#include "runtime/zip.h"

#include <cstring>

#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// Every entry claims the same time, 1980-01-01 00:00, the first the format can hold, so
// that the same points always make the same bytes.
constexpr uint16_t kDosTime = 0;
// Year since 1980, month and day, packed in 7, 4 and 5 bits: 0, 1 and 1 give 0x0021.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kVersion = 20;        // 2.0: deflate
constexpr uint16_t kFlags = 0x0008;      // sizes and CRC in the data descriptor
constexpr uint16_t kDeflated = 8;
constexpr uint64_t kLimit = 0xFFFFFFFFu;  // beyond it the format needs ZIP64

// Packs fields low byte first, as ZIP wants them. A record has to fit 128 bytes: the central one
// takes 46 plus the name, which leaves 82 for the name.
class Record {
 public:
  void U16(uint16_t v) {
    bytes_[size_++] = static_cast<char>(v & 0xFF);
    bytes_[size_++] = static_cast<char>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const char* text, size_t n) {
    std::memcpy(bytes_ + size_, text, n);
    size_ += n;
  }
  const char* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  char bytes_[128];
  size_t size_ = 0;
};

}  // namespace

ZipEntry::~ZipEntry() {
  if (started_) deflateEnd(&stream_);
}

int32_t ZipEntry::Begin(const char* name) {
  // Kept as a pointer and read again in Finish, so the caller's string must live until then.
  name_ = name;
  // Raw deflate: the container carries its own header and CRC.
  if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return E_NO_MEMORY;
  }
  started_ = true;
  crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  const auto name_size = static_cast<uint16_t>(std::strlen(name));
  Record r;
  r.U32(0x04034b50);
  r.U16(kVersion);
  r.U16(kFlags);
  r.U16(kDeflated);
  r.U16(kDosTime);
  r.U16(kDosDate);
  r.U32(0);  // CRC, compressed and uncompressed size: in the data descriptor
  r.U32(0);
  r.U32(0);
  r.U16(name_size);
  r.U16(0);
  r.Text(name, name_size);
  offset_ = r.size();
  return out_->Write(r.data(), r.size());
}

int32_t ZipEntry::Write(const char* data, size_t size) {
  // Also keeps size within the 32 bits that the cast to avail_in leaves.
  if (size_ + size > kLimit) return E_TOO_LARGE;
  crc_ = static_cast<uint32_t>(
      crc32_z(crc_, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
  size_ += size;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream_.avail_in = static_cast<uInt>(size);
  return Deflate(Z_NO_FLUSH);
}

int32_t ZipEntry::Deflate(int flush) {
  for (;;) {
    stream_.next_out = reinterpret_cast<Bytef*>(chunk_);
    stream_.avail_out = sizeof chunk_;
    const int result = deflate(&stream_, flush);
    // Z_BUF_ERROR, which deflate returns when it has nothing to do, isn't a failure: during Write
    // the test below then ends the loop.
    if (result == Z_STREAM_ERROR) return E_INTERNAL;
    const size_t produced = sizeof chunk_ - stream_.avail_out;
    compressed_ += produced;
    if (compressed_ > kLimit) return E_TOO_LARGE;
    if (produced > 0) {
      if (const int32_t code = out_->Write(chunk_, produced)) return code;
    }
    // A completely filled chunk may mean more output is pending, so without Z_FINISH the loop goes
    // on until deflate leaves room.
    if (flush == Z_FINISH ? result == Z_STREAM_END
                          : stream_.avail_in == 0 && stream_.avail_out != 0) {
      return 0;
    }
  }
}

int32_t ZipEntry::Finish() {
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  if (const int32_t code = Deflate(Z_FINISH)) return code;
  const auto crc = crc_;
  const auto compressed = static_cast<uint32_t>(compressed_);
  const auto size = static_cast<uint32_t>(size_);
  Record descriptor;
  descriptor.U32(0x08074b50);
  descriptor.U32(crc);
  descriptor.U32(compressed);
  descriptor.U32(size);
  // A 7-byte name and 1000 compressed bytes put the directory at 37 + 1000 + 16 = 1053.
  const uint64_t directory_offset = offset_ + compressed_ + descriptor.size();
  if (directory_offset > kLimit) return E_TOO_LARGE;
  if (const int32_t code = out_->Write(descriptor.data(), descriptor.size())) return code;

  const auto name_size = static_cast<uint16_t>(std::strlen(name_));
  Record central;
  central.U32(0x02014b50);
  central.U16(kVersion);  // made by: MS-DOS attributes, version 2.0
  central.U16(kVersion);
  central.U16(kFlags);
  central.U16(kDeflated);
  central.U16(kDosTime);
  central.U16(kDosDate);
  central.U32(crc);
  central.U32(compressed);
  central.U32(size);
  central.U16(name_size);
  central.U16(0);  // extra field
  central.U16(0);  // comment
  central.U16(0);  // disk
  central.U16(0);  // internal attributes
  central.U32(0);  // external attributes
  central.U32(0);  // the local header's offset
  central.Text(name_, name_size);
  Record end;
  end.U32(0x06054b50);
  end.U16(0);
  end.U16(0);
  // Entries on this disk, then in total.
  end.U16(1);
  end.U16(1);
  end.U32(static_cast<uint32_t>(central.size()));
  end.U32(static_cast<uint32_t>(directory_offset));
  end.U16(0);
  if (const int32_t code = out_->Write(central.data(), central.size())) return code;
  return out_->Write(end.data(), end.size());
}

}  // namespace pinscribe::rt
