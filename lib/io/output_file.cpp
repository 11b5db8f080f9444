/*
 * Opens a target for writing and, where it can, puts a finished file in its place in one step.
 * Open sorts the path into standard output, a descriptor, a target written directly or a
 * replacement, and sets target_, handle_ and owns_handle_ to match. A non-empty temporary_ marks a
 * replacement, and Commit and Discard act on it. Open discards unfinished output first, so one
 * object can serve several targets in turn.
 */
#include "io/output_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "io/hash.h"
#include "platform/errors.h"

namespace pinscribe::rt {

// Unlikely to be taken by another writer, process or earlier crash; CreateNew refuses a
// name that is, and the next one is tried.
std::string TemporaryName(const std::string& target, uint64_t attempt) {
  static std::atomic<uint64_t> counter{0};
  const auto now = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter tells apart two calls within the same clock tick.
  uint64_t bits = Mix(platform::ProcessId() ^ Mix(now ^ Mix(counter++ + attempt)));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".~";
  for (int i = 0; i < 10; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
  suffix += ".tmp";
  const size_t slash = target.find_last_of("/\\");
  const size_t folder_end = slash == std::string::npos ? 0 : slash + 1;
  // The suffix is 16 bytes, so a file name of up to 239 bytes is kept in front of it; a longer one
  // is dropped.
  if (target.size() - folder_end + suffix.size() <= 255) return target + suffix;
  return target.substr(0, folder_end) + suffix;
}

std::string ThroughLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at;
  try {
    at = fs::path(std::u8string(path.begin(), path.end()));
  } catch (const std::exception&) {
    return path;  // not UTF-8 (a wide path on Windows): open names it
  }
  std::error_code ec;
  bool followed = false;
  // The limit on hops ends a circle of links. A relative link is joined to its own folder: /a/link
  // to b/c gives /a/b/c.
  for (int hops = 0; hops < 40 && fs::is_symlink(at, ec); ++hops, followed = true) {
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) break;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  if (!followed) return path;
  const std::u8string text = at.u8string();
  return std::string(text.begin(), text.end());
}

int32_t OutputFile::Open(const char* path, bool in_place) {
  Discard();
  target_.assign(path == nullptr ? "" : path);
  int32_t code = 0;
  owns_handle_ = true;
  if (target_.empty()) {
    owns_handle_ = false;
    code = api_->StdOutput(&handle_);
  } else if (api_->NamedDescriptor(target_.c_str(), &handle_)) {
    owns_handle_ = false;
  } else if (in_place) {
    code = api_->OpenInPlace(target_.c_str(), &handle_);
  } else {
    // Stored back into target_, so that the temporary file is created in the real file's folder
    // and the rename stays within it.
    target_ = ThroughLinks(target_);
    platform::PathKind kind = platform::PathKind::kMissing;
    code = api_->Inspect(target_.c_str(), &kind);
    if (code == 0) {
      code = kind == platform::PathKind::kOther
                 ? api_->OpenInPlace(target_.c_str(), &handle_)
                 : OpenReplacement(kind == platform::PathKind::kRegular);
    }
  }
  if (code != 0) return code;
  // Set before the check below, so that Discard closes the handle if it is ours.
  open_ = true;
  if (api_->Type(handle_) == platform::FileType::kUnknown) {
    Discard();
    return E_NO_STD_OUTPUT;
  }
  return 0;
}

int32_t OutputFile::OpenReplacement(bool earlier_file) {
  for (uint64_t attempt = 0; attempt < 64; ++attempt) {
    temporary_ = TemporaryName(target_, attempt);
    int32_t code = api_->CreateNew(temporary_.c_str(), &handle_);
    if (code == E_FILE_EXISTS) continue;
    // The replacement takes the earlier file's permissions: a private file stays private.
    if (code == 0 && earlier_file) {
      code = api_->CopyPermissions(target_.c_str(), handle_);
      if (code != 0) {
        api_->Close(handle_);
        api_->Remove(temporary_.c_str());
      }
    }
    // The name may belong to another writer's file or be removed already; left set, a later
    // Discard would remove whatever bears it.
    if (code != 0) temporary_.clear();
    return code;
  }
  temporary_.clear();
  return E_FILE_EXISTS;
}

int32_t OutputFile::Commit() {
  if (!open_) return E_NOT_OPEN;
  int32_t code = 0;
  // Before the rename, so that the target's name does not come to stand for data not yet on disk.
  if (!temporary_.empty()) code = api_->Sync(handle_);
  if (code != 0) {
    Discard();
    return code;
  }
  // Cleared before Close, so that no later Discard closes the handle again, even if Close fails.
  open_ = false;
  if (owns_handle_) code = api_->Close(handle_);
  if (code == 0 && !temporary_.empty()) code = api_->Replace(temporary_.c_str(), target_.c_str());
  if (code != 0) {
    if (!temporary_.empty()) api_->Remove(temporary_.c_str());
    temporary_.clear();
    return code;
  }
  const bool replaced = !temporary_.empty();
  temporary_.clear();
  // The rename is done by now: an error from here still leaves the new file in place.
  return replaced ? api_->SyncFolder(target_.c_str()) : 0;
}

void OutputFile::Discard() {
  if (open_ && owns_handle_) api_->Close(handle_);
  open_ = false;
  if (!temporary_.empty()) api_->Remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace pinscribe::rt
