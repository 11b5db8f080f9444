/*
 * Numbers the distinct texts of a column in the order they first come. CategoryTable answers
 * lookups from its own slots and turns to Categories only for a new text, which gets its number
 * and meets the limit there.
 */
#include "styling/category_table.h"

#include "errors.h"

namespace cli {

int Categories::add(const std::string& value, const char* option) {
  auto [it, added] = index_.emplace(value, static_cast<int>(values_.size()));
  if (added) {
    if (values_.size() == kMaxCategories) {
      // The text went into the map before the limit was checked; taking it out keeps map and list
      // in step.
      index_.erase(it);
      throw UsageError(std::string(option) + ": the column has more than " + std::to_string(kMaxCategories) +
                       " distinct values; a category column has few");
    }
    values_.push_back(value);
  }
  return it->second;
}

int Categories::index(const std::string& value) const {
  auto found = index_.find(value);
  return found == index_.end() ? -1 : found->second;
}

uint64_t CategoryTable::hash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325u ^ text.size();  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
  // The slot is picked by the low bits, so the high ones are folded into them.
  return h ^ (h >> 29);
}

namespace {

// A category's text is short: compared in place, not through a call.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

int CategoryTable::index(std::string_view value) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  // The size is a power of two, so the mask wraps the probe round; at least half the slots are 0,
  // so it ends.
  for (size_t at = hash(value) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return -1;
    if (same(values()[slot - 1], value)) return static_cast<int>(slot - 1);
  }
}

int CategoryTable::add(const std::string& value, const char* option) {
  if (int found = index(value); found >= 0) return found;
  const int added = categories_.add(value, option);
  // The ninth text makes 18 > 16: the table grows to 32 slots and every text is placed anew.
  // Otherwise only the new one is.
  const bool grow = 2 * values().size() > slots_.size();
  if (grow) slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  for (size_t i = grow ? 0 : static_cast<size_t>(added); i < values().size(); ++i) {
    size_t at = hash(values()[i]) & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
  return added;
}

}  // namespace cli
