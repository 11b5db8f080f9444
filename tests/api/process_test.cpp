// Other processes using the library: a second writer, a host that unloads it.
#include <cstdio>
#include <string>

#include "api_support.h"

namespace {

using testing_files::ReadFile;

using ProcessTest = ApiTest;

// Runs the commands in a separate host process and returns its output, one line for each command.
// pclose waits for the host to exit, so its effects on files are complete on return; exit status 0
// is expected even when commands report errors.
std::string Probe(const std::string& commands) {
  const std::string command =
      std::string(PINSCRIBE_PROBE_HOST) + " " + PINSCRIBE_LIBRARY_FILE + " " + commands;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<kml xmlns=\"http://earth.google.com/kml/2.2\">"
    "\r<Document>\r    <name>a</name>\r    <description>b</description>\r    <open>1</open>\r\r\n";

TEST_F(ProcessTest, FreshlyLoadedChannelIsNotOpen) {
  EXPECT_EQ(Probe("header dataend end"),
            "error 103 I/O error 103\nerror 103 I/O error 103\nerror 103 I/O error 103\n");
}

TEST_F(ProcessTest, SecondProcessCannotTakeOurFile) {
  const std::string path = dir / "ours.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLHeader("mine", std::string(200, 'd').c_str());  // some of it already on disk
  const std::string before = ReadFile(path);
  // The header is 371 bytes: two full 128-byte buffers are on disk and 115 bytes are still in
  // memory. The refused begin below must not truncate those 256.
  ASSERT_EQ(before.size(), 256u);
  EXPECT_EQ(Probe("begin=" + path), "error 32 I/O error 32\n");
  EXPECT_EQ(ReadFile(path), before);
  MakeKMLFileEnd();
  EXPECT_EQ(Probe("begin=" + path + " end"), "ok\nok\n");
}

TEST_F(ProcessTest, UnloadingWritesOutAnOpenFile) {
  const std::string path = dir / "unloaded.kml";
  // No end command is given: the header is 169 bytes, more than one 128-byte buffer, so unloading
  // has to write the remaining 41.
  EXPECT_EQ(Probe("begin=" + path + " header unload"), "ok\nok\nok\n");
  EXPECT_EQ(ReadFile(path), kHeader);
  EXPECT_EQ(Probe("begin=" + path + " end"), "ok\nok\n") << "and released it";
}

}  // namespace
