// What the C API must not paper over: a target the caller may not write, and a failed
// write that later writes would hide.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "writer_support.h"

namespace {

using testing_files::ReadFile;
using testing_files::RunInChild;
using testing_files::TempDir;
using testing_files::WriteFile;
using writer_test::Close;
using writer_test::Open;
using writer_test::Point;

// Root writes any file: this process drops the power to, as an unprivileged user has none.
bool DropFileOverride() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(WriterTargets, ReadOnlyTargetIsRefusedAndKept) {
  TempDir dir;
  const std::string target = dir / "ro.kml";
  WriteFile(target, "earlier");
  chmod(target.c_str(), 0444);
  for (uint32_t flags : {0u, PINSCRIBE_KMZ, PINSCRIBE_IN_PLACE}) {
    SCOPED_TRACE(flags);
    const int code = RunInChild([&] {
      if (!DropFileOverride()) return 90;
      pinscribe_options options{sizeof options, flags, 0};
      pinscribe_writer* w = nullptr;
      const int open = pinscribe_open(&w, target.c_str(), &options);
      if (w != nullptr) return 91;
      return open;
    });
    EXPECT_EQ(code, PINSCRIBE_E_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_TRUE(writer_test::Temporaries(dir.path()).empty());
  }
}

// One write refused (a full non-blocking pipe), then a reader that empties it: close
// reports the first failure, never a document that lost its middle.
TEST(WriterTargets, CloseReportsTheFirstFailedWriteThoughLaterOnesWouldGoThrough) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string path = "/dev/fd/" + std::to_string(fds[1]);
  auto w = Open(path, 0, 512);
  ASSERT_TRUE(w);
  ASSERT_EQ(pinscribe_document(w.get(), "D", nullptr, 0), 0);
  const pinscribe_placemark p = Point("P", 1, 2);
  int failed = 0;
  for (int i = 0; i < 100000 && failed == 0; ++i) failed = pinscribe_add_placemark(w.get(), &p);
  ASSERT_EQ(failed, EAGAIN) << pinscribe_strerror(failed);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  char drain[65536];
  while (read(fds[0], drain, sizeof drain) > 0) {
  }
  EXPECT_EQ(pinscribe_add_placemark(w.get(), &p), failed);
  EXPECT_EQ(pinscribe_errcode(w.get()), failed);
  EXPECT_EQ(Close(w), failed);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

namespace {

// A symbolic link as the output is written through, as a shell's redirection writes:
// the file it points to (earlier or not yet there, by a relative or an absolute link,
// through a chain of two) is replaced, and the link stays a link, for a KML and a KMZ.
TEST(WriterTargets, ALinkIsWrittenThroughAndKept) {
  TempDir dir;
  std::filesystem::create_directories(dir / "real");
  const struct {
    const char* label;
    std::string link;
    std::string pointed;  // as the link holds it
    std::string file;     // what it reaches
    bool earlier;
  } cases[] = {
      {"relative, earlier file", dir / "a.kml", "real/a.kml", dir / "real/a.kml", true},
      {"relative, nothing yet", dir / "b.kml", "real/b.kml", dir / "real/b.kml", false},
      {"absolute", dir / "c.kmz", dir / "real/c.kmz", dir / "real/c.kmz", true},
      {"a chain of two", dir / "d.kml", "d2.kml", dir / "real/d.kml", true},
  };
  std::filesystem::create_symlink("real/d.kml", dir / "d2.kml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.earlier) WriteFile(c.file, "earlier");
    std::filesystem::create_symlink(c.pointed, c.link);
    writer_test::WriteGolden(c.link, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(c.link));
    EXPECT_EQ(std::filesystem::read_symlink(c.link).string(), c.pointed);
    const std::string bytes = ReadFile(c.file);
    EXPECT_NE(bytes.find(c.link.back() == 'z' ? "doc.kml" : "<kml"), std::string::npos);
    EXPECT_TRUE(writer_test::Temporaries(dir.path()).empty());
    EXPECT_TRUE(writer_test::Temporaries(dir.path() / "real").empty());
  }
}

}  // namespace
