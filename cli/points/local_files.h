// The files a row's cells name, an icon or a photo: a URL goes into the document as it
// is; anything else is a file on this computer, which only a KMZ can carry.
#pragma once

#include <optional>
#include <string>

namespace cli {

// "scheme://...", "data:..." or "#...": a reference a reader follows itself.
bool is_url(const std::string& text);

// A local file's path, relative ones taken from `folder` ("" for the working folder).
std::string local_path(const std::string& folder, const std::string& text);

// Why the file at path cannot be packed ("no such file", "is a folder", "is not an
// image"...), or none: a regular file that begins as an image does.
std::optional<std::string> unreadable_file(const std::string& path);

}  // namespace cli
