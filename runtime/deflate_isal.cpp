// The fast deflater: ISA-L's igzip at its level 1, some ten times the speed of zlib's
// default level on placemarks, for output from 1% smaller to a fifth larger; and ISA-L's CRC.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <vector>

#include "platform/errors.h"
#include "runtime/deflate.h"

namespace pinscribe::rt {
namespace {

constexpr uint32_t kLevel = 1;

class IsalDeflater final : public Deflater {
 public:
  IsalDeflater() : level_buffer_(ISAL_DEF_LVL1_DEFAULT) { isal_deflate_init(&s_); }

 private:
  bool Reset() override {
    isal_deflate_reset(&s_);
    return true;
  }
  int32_t Run(const char* dictionary, size_t dictionary_size, const char* data, size_t left,
              bool last, DeflateOutput& out) override {
    s_.level = kLevel;
    s_.level_buf = level_buffer_.data();
    s_.level_buf_size = static_cast<uint32_t>(level_buffer_.size());
    s_.gzip_flag = IGZIP_DEFLATE;  // raw: the container carries its own header and CRC
    s_.hist_bits = 0;
    // The dictionary has to be in place before the first isal_deflate call of the run.
    if (dictionary_size > 0 &&
        isal_deflate_set_dict(&s_, reinterpret_cast<uint8_t*>(const_cast<char*>(dictionary)),
                              static_cast<uint32_t>(dictionary_size)) != COMP_OK) {
      return E_INTERNAL;
    }
    // Zero makes the first pass of the loop fetch input.
    s_.avail_in = 0;
    for (;;) {
      if (s_.avail_in == 0) {
        s_.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
        s_.avail_in = static_cast<uint32_t>(TakeInput(data, left));
      }
      // Read after TakeInput has lowered left, so it holds while the last piece is being consumed,
      // and at once for empty input.
      const bool final_piece = left == 0;
      s_.end_of_stream = final_piece && last;
      // Only the last run ends the stream. An earlier one closes with a sync flush, which brings
      // its output to a byte boundary so that the next run's can follow.
      s_.flush = final_piece && !last ? SYNC_FLUSH : NO_FLUSH;
      const size_t room = out.Space();
      s_.next_out = reinterpret_cast<uint8_t*>(out.end());
      s_.avail_out = static_cast<uint32_t>(room);
      const int result = isal_deflate(&s_);
      out.produced += room - s_.avail_out;
      if (result != COMP_OK) return E_INTERNAL;
      // Consumed input is not enough, as output may still be waiting inside the compressor. The
      // last run goes on until the end state; another goes on until a call leaves space unused,
      // since a full buffer may mean there is more.
      if (final_piece && s_.avail_in == 0 &&
          (last ? s_.internal_state.state == ZSTATE_END : s_.avail_out != 0)) {
        return 0;
      }
    }
  }

  isal_zstream s_{};
  std::vector<uint8_t> level_buffer_;
};

}  // namespace

// A negative level selects ISA-L; 0 and above go to zlib with that level.
std::unique_ptr<Deflater> NewDeflater(int level) {
  if (level >= 0) return NewZlibDeflater(level);
  return std::make_unique<IsalDeflater>();
}

// The gzip polynomial in reflected form, which gives the same values as zlib's crc32.
uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
}

}  // namespace pinscribe::rt
