// Loose files: built in a folder beside the target, then renamed into its place; an
// earlier pyramid there is moved aside first and removed once the new one stands.
#include <filesystem>
#include <system_error>
#include <vector>

#include "io/channel.h"
#include "io/output_file.h"
#include "platform/errors.h"
#include "pyramid/quadtree.h"
#include "pyramid/tile_names.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {
namespace {

namespace fs = std::filesystem;

int32_t CodeOf(const std::error_code& ec) {
  if (ec == std::errc::no_space_on_device) return E_DISK_FULL;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
      ec == std::errc::read_only_file_system) {
    return E_ACCESS_DENIED;
  }
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::filename_too_long ||
      ec == std::errc::not_a_directory) {
    return E_INVALID_FILENAME;
  }
  if (ec == std::errc::file_exists) return E_FILE_EXISTS;
  return E_DEVICE_ERROR;
}

class FolderOutput final : public TileOutput {
 public:
  explicit FolderOutput(platform::FileApi* api)
      : api_(api), buffer_(new char[kBuffer]), channel_(api, buffer_.get(), kBuffer) {}

  ~FolderOutput() override {
    CloseEntry();
    if (!temporary_.empty()) {
      std::error_code ec;
      fs::remove_all(Utf8Path(temporary_), ec);
    }
  }

  int32_t Open(const std::string& path) {
    target_ = path;
    while (target_.size() > 1 && (target_.back() == '/' || target_.back() == '\\')) {
      target_.pop_back();
    }
    // Through a symbolic link: the folder it points to is replaced, the link kept.
    target_ = rt::ThroughLinks(target_);
    if (const int32_t code = ReplaceableFolder(target_)) return code;
    for (uint64_t attempt = 0; attempt < 64; ++attempt) {
      const std::string name = rt::TemporaryName(target_, attempt);
      std::error_code ec;
      if (fs::create_directory(Utf8Path(name), ec)) {
        temporary_ = name;
        fs::create_directory(Utf8Path(temporary_ + "/tiles"), ec);
        return ec ? CodeOf(ec) : 0;
      }
      if (ec) return CodeOf(ec);
    }
    return E_FILE_EXISTS;
  }

  int32_t Begin(const std::string& name) override {
    // Tiles come in key order, so those of one folder come one after the other: a folder
    // is made when its first tile comes.
    const std::string folder = name.substr(0, name.find_last_of('/') + 1);
    if (folder != folder_) {
      std::error_code ec;
      fs::create_directories(Utf8Path(temporary_ + "/" + folder), ec);
      if (ec) return CodeOf(ec);
      folder_ = folder;
    }
    platform::Handle handle = 0;
    if (const int32_t code = api_->CreateNew((temporary_ + "/" + name).c_str(), &handle)) {
      return code;
    }
    channel_.Attach(handle);
    open_ = true;
    return 0;
  }

  int32_t Write(const char* data, size_t size) override { return channel_.Write(data, size); }

  int32_t End() override {
    const int32_t code = channel_.Flush();
    const int32_t closed = CloseEntry();
    return code != 0 ? code : closed;
  }

  int32_t Commit() override {
    std::error_code ec;
    std::string aside;
    // Another run writing the same pyramid may move the earlier one away, or put its own
    // in place, between any two of these steps: a clash, said as such.
    if (fs::exists(Utf8Path(target_), ec)) {
      if (const int32_t code = ReplaceableFolder(target_)) return code;
      aside = rt::TemporaryName(target_, 0);
      if (const int32_t code = api_->Replace(target_.c_str(), aside.c_str())) {
        return code == E_INVALID_FILENAME ? E_SHARING_VIOLATION : code;
      }
    }
    if (const int32_t code = api_->Replace(temporary_.c_str(), target_.c_str())) {
      // The earlier pyramid goes back, unless another run's stands there by now: then it
      // is removed, as that run would have removed it, not left beside the target.
      if (!aside.empty() && api_->Replace(aside.c_str(), target_.c_str()) != 0 &&
          fs::exists(Utf8Path(target_), ec)) {
        RemoveTree(aside);
      }
      return code == E_FILE_EXISTS ? E_SHARING_VIOLATION : code;
    }
    temporary_.clear();
    const int32_t synced = api_->SyncFolder(target_.c_str());
    // The new one stands; what is left of the earlier one is said, never kept silently.
    if (!aside.empty() && !RemoveTree(aside)) return E_EARLIER_KEPT;
    return synced;
  }

 private:
  static constexpr size_t kBuffer = 1 << 16;

  // The earlier pyramid moved aside: its files through the file interface, then its
  // folders, deepest first. False when anything of it is left.
  bool RemoveTree(const std::string& root) {
    std::error_code ec;
    std::vector<fs::path> folders{Utf8Path(root)};
    bool all = true;
    for (fs::recursive_directory_iterator it(folders[0], ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        folders.push_back(it->path());
      } else if (const std::u8string name = it->path().u8string();
                 api_->Remove(std::string(name.begin(), name.end()).c_str()) != 0) {
        all = false;
      }
    }
    if (ec) all = false;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      if (!fs::remove(*folder, ec) || ec) all = false;
    }
    return all;
  }

  int32_t CloseEntry() {
    if (!open_) return 0;
    open_ = false;
    return api_->Close(channel_.handle());
  }

  platform::FileApi* api_;
  std::unique_ptr<char[]> buffer_;
  rt::Channel channel_;
  bool open_ = false;
  std::string target_;
  std::string temporary_;  // the folder being built; empty once in place
  std::string folder_;     // the folder of the latest entry, with its closing '/'
};

// One look at the folder; see ReplaceableFolder.
int32_t LookAtFolder(const std::string& path) {
  const fs::path target = Utf8Path(path);
  std::error_code ec;
  if (!fs::exists(target, ec)) return 0;
  if (!fs::is_directory(target, ec)) return E_FOLDER_NOT_PYRAMID;
  // What a pyramid writes and nothing else: doc.kml, tiles/ holding only .kml files and
  // the folders of tiles that a pyramid names there (tile_names.h), holding the same, and
  // files/ holding the files it packed. Anything more is someone's (the input table,
  // photos, a folder of old tiles): replacing the folder would remove it. Links are never
  // followed.
  auto only = [&ec](const fs::path& folder, auto&& wanted) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!wanted(it->path().filename(), it->symlink_status(ec))) return false;
    }
    return !ec;
  };
  const auto tiles = [&only](const auto& self, const fs::path& folder, uint64_t holder) -> bool {
    return only(folder, [&](const fs::path& name, const fs::file_status& status) {
      if (fs::is_regular_file(status)) return name.extension() == ".kml";
      const std::u8string text = name.u8string();
      const uint64_t key = TileOfFolder(std::string(text.begin(), text.end()), holder);
      return fs::is_directory(status) && key != 0 && self(self, folder / name, key);
    });
  };
  bool pyramid = false;
  const bool known = only(target, [&](const fs::path& name, const fs::file_status& status) {
    if (name == "doc.kml" && fs::is_regular_file(status)) return pyramid = true;
    if (name == "files" && fs::is_directory(status)) {
      for (fs::recursive_directory_iterator it(target / name, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status s = it->symlink_status(ec);
        if (!fs::is_regular_file(s) && !fs::is_directory(s)) return false;
      }
      return !ec;
    }
    return name == "tiles" && fs::is_directory(status) && tiles(tiles, target / name, kRootKey);
  });
  if (!known && ec == std::errc::no_such_file_or_directory) return E_SHARING_VIOLATION;
  return known && (pyramid || fs::is_empty(target, ec)) ? 0 : E_FOLDER_NOT_PYRAMID;
}

}  // namespace

int32_t ReplaceableFolder(const std::string& path) {
  // A run writing the same pyramid at once may move the folder aside and empty it while
  // it is being read: the listing then lacks doc.kml, which the folder under that name
  // has. So a folder found not to be a pyramid is looked at again; an answer that
  // changed is a clash, one that stays is the folder's.
  const int32_t first = LookAtFolder(path);
  if (first != E_FOLDER_NOT_PYRAMID) return first;
  const int32_t second = LookAtFolder(path);
  return second == first ? first : E_SHARING_VIOLATION;
}

std::unique_ptr<TileOutput> OpenFolderOutput(platform::FileApi* api, const std::string& path,
                                             int32_t* code) {
  auto out = std::make_unique<FolderOutput>(api);
  *code = out->Open(path);
  if (*code != 0) out.reset();
  return out;
}

}  // namespace pinscribe::pyramid
