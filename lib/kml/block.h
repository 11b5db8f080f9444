// A block of output assembled in memory before it goes to the channel.
// Typical blocks fit in the inline buffer, so a call costs no heap allocation.
#ifndef PINSCRIBE_KML_BLOCK_H
#define PINSCRIBE_KML_BLOCK_H

#include <cstddef>
#include <cstring>
#include <memory>

namespace pinscribe::rt {

class Block {
 public:
  // Not defaulted: Block() as a value would clear the inline buffer first, 512 bytes a call.
  Block() {}
  // Assembles in the caller's room first (a channel's free space); moves to the heap
  // like the inline buffer if that runs out.
  Block(char* room, size_t capacity) : data_(room), capacity_(capacity) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  template <size_t N>
  void Literal(const char (&text)[N]) {
    Bytes(text, N - 1);
  }
  // A literal made at compile time (kml_blocks.h's Shaped): its bytes and size.
  template <class Shaped>
  void Put(const Shaped& text) {
    Bytes(text.bytes, text.size);
  }
  // Null counts as empty.
  void Text(const char* text) {
    if (text != nullptr) Bytes(text, std::strlen(text));
  }
  void Bytes(const char* data, size_t size) {
    std::memcpy(Room(size), data, size);
    size_ += size;
  }
  // Room for at least size more bytes, to be claimed with Claim(end).
  char* Room(size_t size) {
    if (capacity_ - size_ < size) Grow(size);
    return data_ + size_;
  }
  void Claim(const char* end) { size_ = static_cast<size_t>(end - data_); }
  // Empties the block, keeping its room.
  void Clear() { size_ = 0; }

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Grow(size_t more) {
    size_t capacity = capacity_ * 2;
    while (capacity - size_ < more) capacity *= 2;
    auto bigger = std::make_unique<char[]>(capacity);
    std::memcpy(bigger.get(), data_, size_);
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr size_t kInline = 512;
  char inline_[kInline];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
};

}  // namespace pinscribe::rt

#endif
