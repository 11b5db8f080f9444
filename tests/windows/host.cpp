// A Windows host of pinscribe.dll: loads it with LoadLibraryA, finds the operations by
// name and by ordinal, and checks what only Windows (or wine) can show: the bytes on
// disk, the codes of CreateFileA, the sharing rule, standard output on a pipe and on a
// file, EInOutError thrown across the DLL boundary, and unloading.
//   windows_host PINSCRIBE_DLL GOLDEN_DIR
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "../common/golden_document.h"
#include "check.h"
#include "pinscribe/pinscribe.h"

namespace {

using golden::Operations;

// One operation under the two keys it is exported with. ByName and ByOrdinal each use one of the
// fields, and ExportsMatch checks that both keys lead to the same address.
struct Export {
  const char* name;
  WORD ordinal;
};

// In the order of the fields of Operations.
constexpr Export kExports[] = {
    {"MakeKMLFileBegin", 8}, {"MakeKMLHeader", 7}, {"MakeKMLStyle", 6},
    {"MakeKMLStyles", 5},    {"MakeKMLDataBegin", 4}, {"MakeKMLPoint", 3},
    {"MakeKMLDataEnd", 2},   {"MakeKMLFileEnd", 1},
};

std::string g_dll_path;
std::string g_golden_dir;
std::string g_dir;  // scratch folder of this run
// The lookups read this handle, so Load sets it before it calls Resolve. Unload sets it back to
// null once the library is released for the last time.
HMODULE g_dll = nullptr;
// Both tables hold bare addresses inside the loaded library. They are valid only until FreeLibrary
// unmaps it, and a later Load has to fill them again.
Operations g_by_name{};
Operations g_by_ordinal{};

// F is deduced from the slot, so the address takes whatever signature Operations declares for that
// field; nothing checks that the export really has it. The step through void (*)() avoids GCC's
// warning about casts between unlike function types. A null address becomes a null slot.
template <typename F>
void Set(F& slot, FARPROC address) {
  slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

// Fields and rows are paired by index alone. Moving a row of kExports without its line here would
// call one function through the signature of another, and it would still compile.
template <typename Lookup>
Operations Resolve(Lookup lookup) {
  Operations op{};
  Set(op.file_begin, lookup(kExports[0]));
  Set(op.header, lookup(kExports[1]));
  Set(op.style, lookup(kExports[2]));
  Set(op.styles, lookup(kExports[3]));
  Set(op.data_begin, lookup(kExports[4]));
  Set(op.point, lookup(kExports[5]));
  Set(op.data_end, lookup(kExports[6]));
  Set(op.file_end, lookup(kExports[7]));
  return op;
}

FARPROC ByName(const Export& e) { return GetProcAddress(g_dll, e.name); }
// MAKEINTRESOURCEA puts the number where the name's pointer would go; GetProcAddress takes a value
// whose high part is zero as an ordinal, not as a string.
FARPROC ByOrdinal(const Export& e) { return GetProcAddress(g_dll, MAKEINTRESOURCEA(e.ordinal)); }

// The result speaks of the loading alone: an export that is not found leaves null in its slot.
// When loading fails, both tables keep their former contents.
bool Load() {
  g_dll = LoadLibraryA(g_dll_path.c_str());
  if (g_dll == nullptr) return false;
  g_by_name = Resolve(ByName);
  g_by_ordinal = Resolve(ByOrdinal);
  return true;
}

std::string Path(const std::string& name) { return g_dir + "\\" + name; }

// Reads up to the end of a file or pipe. A file ends with a successful read of 0 bytes, a pipe
// with a failed read once its last write handle is closed, so the loop tests for both. With a
// pipe, close the write end first, or the last read waits for ever.
std::string ReadAll(HANDLE handle) {
  std::string bytes;
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
  return bytes;
}

// Reads while the library may still hold the file open for writing.
std::string ReadBytes(const std::string& path) {
  // FILE_SHARE_WRITE is needed here: Windows refuses a new handle that does not share writing
  // while another handle has the file open for writing.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened comes back as this text and so fails the comparison of bytes. As
  // the path is part of it, a missing output and a missing golden file do not compare equal
  // either.
  if (h == INVALID_HANDLE_VALUE) return "<cannot open " + path + ">";
  std::string bytes = ReadAll(h);
  CloseHandle(h);
  return bytes;
}

// Creates the file or empties an existing one. The handle shares nothing, so it has to be closed
// before the library or another check can open the path.
void WriteBytes(const std::string& path, const std::string& bytes) {
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
}

std::string Golden(const char* name) { return ReadBytes(g_golden_dir + "/" + name); }

// Counts the leading bytes that agree. "abc" against "abd" gives "3 bytes for 3, first difference
// at byte 2"; if one text begins with the other, the index is the length of the shorter one.
std::string Diff(const std::string& actual, const std::string& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return std::to_string(actual.size()) + " bytes for " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(i);
}

// The line comes in as a parameter because __LINE__ in here would name this helper; EXPECT_BYTES
// passes the line of the check itself.
void ExpectBytes(const std::string& actual, const std::string& expected, const std::string& what,
                 int line) {
  check::Expect(actual == expected, what + ": " + Diff(actual, expected), line);
}

#define EXPECT_BYTES(actual, expected, what) ExpectBytes((actual), (expected), (what), __LINE__)

// The default values mean that the call returned normally.
struct Failure {
  bool thrown = false;
  int32_t code = 0;
  std::string message;
};

// Turns a thrown EInOutError into a value that can be compared. Any other exception passes through
// to check::Case, which counts it as a failure and ends that case. What the call returns is
// dropped.
template <typename Call>
Failure FailureOf(Call call) {
  try {
    call();
  } catch (const pinscribe::EInOutError& e) {
    return {true, e.code(), e.what()};
  }
  return {};
}

std::string Describe(const Failure& f) {
  return f.thrown ? "EInOutError " + std::to_string(f.code) + " \"" + f.message + "\""
                  : "nothing thrown";
}

void ExpectFailure(const Failure& f, int32_t code, const std::string& message,
                   const std::string& what, int line) {
  check::Expect(f.thrown && f.code == code && f.message == message, what + ": " + Describe(f),
                line);
}

#define EXPECT_FAILURE(failure, code, message, what) \
  ExpectFailure((failure), (code), (message), (what), __LINE__)

// Writes the short document that the golden file frame.kml holds. The order matters: file_begin
// opens the channel, and only file_end hands over the buffered rest and closes the file. A failing
// step throws, and the steps after it do not run.
void WriteFrame(const Operations& op, const char* path) {
  op.file_begin(path);
  op.header("a", "b");
  op.data_begin("f");
  op.data_end();
  op.file_end();
}

// Points the process's standard output somewhere else for one scope.
class StdOutputTo {
 public:
  // SetStdHandle changes what GetStdHandle returns for the whole process, so one redirection at a
  // time. The handle stays the caller's, to be closed after this scope has ended.
  explicit StdOutputTo(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StdOutputTo() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  // A copy would restore the saved handle a second time, perhaps after a later redirection had
  // begun.
  StdOutputTo(const StdOutputTo&) = delete;
  StdOutputTo& operator=(const StdOutputTo&) = delete;

 private:
  HANDLE saved_;
};

void ExportsMatch() {
  for (const Export& e : kExports) {
    const FARPROC by_name = ByName(e);
    EXPECT(by_name != nullptr, std::string(e.name) + " is found by name");
    // If both lookups gave null, this comparison would pass; the check by name before it is the
    // one that fails then.
    EXPECT(ByOrdinal(e) == by_name,
           std::string(e.name) + " is ordinal " + std::to_string(e.ordinal));
  }
  // Ordinals from 9 on belong to the pinscribe_* API: tests/windows/writer_host.c.
  EXPECT(GetProcAddress(g_dll, MAKEINTRESOURCEA(0)) == nullptr, "ordinal 0 is not exported");
}

// Runs first: the freshly loaded library has never opened the channel.
void NotOpen() {
  const Operations& op = g_by_name;
  const std::string closed = Path("closed.kml");
  // The states build on each other inside the library, so their order counts: the first one holds
  // only while no file_begin has run in this process.
  const std::pair<const char*, std::function<void()>> states[] = {
      {"freshly loaded", [] {}},
      {"after MakeKMLFileEnd closed a file", [&] { WriteFrame(op, closed.c_str()); }},
      {"after a failed MakeKMLFileBegin",
       [&] { FailureOf([&] { op.file_begin(Path("missing\\x.kml").c_str()); }); }},
  };
  // The seven operations other than MakeKMLFileBegin, which is the one that opens the channel.
  // With three states that makes 21 checks, and a refused call must leave the channel closed for
  // the next one.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"MakeKMLHeader", [&] { op.header("a", "b"); }},
      {"MakeKMLStyle", [&] { op.style(1, 0); }},
      {"MakeKMLStyles", [&] { op.styles("x"); }},
      {"MakeKMLDataBegin", [&] { op.data_begin("f"); }},
      {"MakeKMLPoint", [&] { op.point("p", "s", 1, 2); }},
      {"MakeKMLDataEnd", [&] { op.data_end(); }},
      {"MakeKMLFileEnd", [&] { op.file_end(); }},
  };
  for (const auto& [state, prepare] : states) {
    prepare();
    for (const auto& [name, call] : calls) {
      EXPECT_FAILURE(FailureOf(call), 103, "I/O error 103", std::string(name) + ", " + state);
    }
  }
  // The file was written in the second state, and 14 refused calls have followed since. Equal
  // bytes show that none of them reached it.
  EXPECT_BYTES(ReadBytes(closed), Golden("frame.kml"), "the closed file is left alone");
}

// Catches by the base class and then asks for the derived types, which works only if host and DLL
// agree on the run-time type information. It needs a closed channel, so that data_end throws; if
// nothing were thrown, all three checks would fail.
void ExceptionTypes() {
  std::string what;
  bool is_in_out_error = false;
  bool is_exception = false;
  try {
    g_by_name.data_end();
  } catch (const std::exception& e) {
    what = e.what();
    is_in_out_error = dynamic_cast<const pinscribe::EInOutError*>(&e) != nullptr;
    is_exception = dynamic_cast<const pinscribe::Exception*>(&e) != nullptr;
  }
  EXPECT(what == "I/O error 103", "caught as std::exception, what() is \"" + what + "\"");
  EXPECT(is_in_out_error, "it is a pinscribe::EInOutError");
  EXPECT(is_exception, "it is a pinscribe::Exception");
}

void GoldenDocument() {
  // The same documents are made through each table, so the functions found by ordinal are called
  // too and not just compared by address. The label goes into the file name and keeps the outputs
  // apart.
  const std::pair<const char*, const Operations*> tables[] = {{"by name", &g_by_name},
                                                              {"by ordinal", &g_by_ordinal}};
  for (const auto& [name, op] : tables) {
    const std::string document = Path(std::string("document ") + name + ".kml");
    golden::WriteDocument(*op, document.c_str());
    EXPECT_BYTES(ReadBytes(document), Golden("document.kml"), std::string("document ") + name);
    const std::string frame = Path(std::string("frame ") + name + ".kml");
    WriteFrame(*op, frame.c_str());
    EXPECT_BYTES(ReadBytes(frame), Golden("frame.kml"), std::string("frame ") + name);
  }
}

void ExistingFileEmptied() {
  const std::string path = Path("existing.kml");
  // If opening did not empty the file, the x's beyond the end of a shorter frame would remain and
  // the comparison would fail.
  WriteBytes(path, std::string(1000, 'x'));
  WriteFrame(g_by_name, path.c_str());
  EXPECT_BYTES(ReadBytes(path), Golden("frame.kml"), "overwritten file");
}

// The disk sees whole 128-byte buffers only, until MakeKMLFileEnd hands over the rest.
void DiskWritesOf128() {
  const Operations& op = g_by_name;
  const std::string path = Path("pieces.kml");
  const std::string texts[] = {std::string(100, 'a'), std::string(30, 'b'),
                               std::string(300, 'c'), std::string(18, 'd')};
  std::string all;
  // Each call of styles is expected to write its text and a CR LF, hence the 2 added to the size
  // in the loop below.
  for (const std::string& t : texts) all += t + "\r\n";

  op.file_begin(path.c_str());
  EXPECT_BYTES(ReadBytes(path), std::string(), "after opening");
  size_t written = 0;
  for (const std::string& t : texts) {
    op.styles(t.c_str());
    written += t.size() + 2;
    // Integer division rounds down to whole buffers. The totals after the four texts are 102, 134,
    // 436 and 456 bytes, so the disk should hold 0, 128, 384 and 384; the last 72 arrive with
    // file_end.
    EXPECT_BYTES(ReadBytes(path), all.substr(0, written / 128 * 128),
                 "after " + std::to_string(written) + " bytes");
  }
  op.file_end();
  EXPECT_BYTES(ReadBytes(path), all, "after MakeKMLFileEnd");
}

void OpenFailures() {
  const Operations& op = g_by_name;
  const std::string read_only = Path("read-only.kml");
  WriteBytes(read_only, "keep");
  EXPECT(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY),
         "read-only attribute set");
  // Wine keeps the attribute as missing write permission, which root overrides.
  const HANDLE writer = CreateFileA(read_only.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT(writer == INVALID_HANDLE_VALUE,
         "the system itself refuses to write a read-only file (wine as root: the prefix's "
         "wine server has to be started through tests/windows/wine.sh)");
  // This handle shares nothing. Left open, it would make the library fail with the sharing error
  // 32 instead of the expected 5.
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // The lengths are those of the whole path: with a folder of 40 bytes, the backslash and 219
  // letters make 260. MAX_PATH is 260 including the closing null, so 259 bytes is the longest path
  // that fits; it is tried after these cases.
  const struct {
    const char* name;
    std::string path;
    int32_t code;
    const char* message;
  } cases[] = {
      {"folder that does not exist", Path("no-such-folder\\x.kml"), 3, "Invalid filename"},
      {"read-only file", read_only, 5, "File access denied"},
      {"a folder", g_dir, 5, "File access denied"},
      {"path of 260 bytes", Path(std::string(260 - g_dir.size() - 1, 'p')), 3,
       "Invalid filename"},
  };
  for (const auto& c : cases) {
    EXPECT_FAILURE(FailureOf([&] { op.file_begin(c.path.c_str()); }), c.code, c.message, c.name);
    // A failed open must also leave the channel closed, so that later output is refused and does
    // not go to some earlier target.
    EXPECT_FAILURE(FailureOf(op.data_end), 103, "I/O error 103",
                   std::string("channel not open after ") + c.name);
  }
  EXPECT_BYTES(ReadBytes(read_only), std::string("keep"), "read-only file untouched");
  // Windows does not delete a file that has the read-only attribute, and main removes the whole
  // folder at the end.
  SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);

  const std::string longest = Path(std::string(259 - g_dir.size() - 1, 'p'));
  EXPECT(!FailureOf([&] { WriteFrame(op, longest.c_str()); }).thrown, "path of 259 bytes");
  EXPECT_BYTES(ReadBytes(longest), Golden("frame.kml"), "file of the 259-byte path");
}

// Another handle on the file, and whether the library's open and it can stand together.
struct Opener {
  const char* name;
  DWORD access;
  // Windows tests every pair of handles both ways: the access of each must be allowed by the share
  // mode of the other.
  DWORD share;
  // Among the holders, whether the library can open the file beside this handle; among the others,
  // whether this handle can be opened beside the library's.
  bool opens;
};

// Others may read the file while the library writes it; nobody else may write it.
void Sharing() {
  const Operations& op = g_by_name;
  const std::string path = Path("shared.kml");
  // The library asks for write access, so a holder that does not share writing shuts it out. The
  // last holder shares everything and is still expected to clash, which shows that the library's
  // own open does not share writing.
  const Opener holders[] = {
      {"reader that lets others write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"reader that lets others read only", GENERIC_READ, FILE_SHARE_READ, false},
      {"reader that shares nothing", GENERIC_READ, 0, false},
      {"writer that shares everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       false},
  };
  for (const auto& h : holders) {
    WriteBytes(path, "keep");
    const HANDLE held = CreateFileA(path.c_str(), h.access, h.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT(held != INVALID_HANDLE_VALUE, std::string("held by a ") + h.name);
    const Failure f = FailureOf([&] { op.file_begin(path.c_str()); });
    // Closes the library's file before the bytes are read and before the next round writes "keep"
    // to the same path again.
    if (!f.thrown) op.file_end();
    CloseHandle(held);
    if (h.opens) {
      EXPECT(!f.thrown, std::string("opens beside a ") + h.name + ": " + Describe(f));
      // Nothing was written between opening and closing, so the empty file shows that opening
      // alone removed "keep". A refused open must not have got that far.
      EXPECT_BYTES(ReadBytes(path), std::string(), std::string("emptied beside a ") + h.name);
    } else {
      EXPECT_FAILURE(f, 32, "I/O error 32", std::string("refused beside a ") + h.name);
      EXPECT_BYTES(ReadBytes(path), std::string("keep"), std::string("kept for a ") + h.name);
    }
  }

  const Opener others[] = {
      {"reader that lets others write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"reader that lets others read only", GENERIC_READ, FILE_SHARE_READ, false},
      {"writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
  };
  op.file_begin(path.c_str());
  for (const auto& o : others) {
    const HANDLE h = CreateFileA(path.c_str(), o.access, o.share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read at once, because a later system call may overwrite the thread's last error.
    const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (o.opens) {
      EXPECT(h != INVALID_HANDLE_VALUE,
             std::string("an open file admits a ") + o.name + ", error " + std::to_string(error));
    } else {
      EXPECT(error == ERROR_SHARING_VIOLATION,
             std::string("an open file refuses a ") + o.name + ", error " + std::to_string(error));
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  op.file_end();
}

// An empty or null path writes to whatever standard output is, and never closes it.
void StandardOutput() {
  const Operations& op = g_by_name;
  // The frame and the line after it belong to one output: the first file_end writes out what is
  // held but leaves the channel open for "more".
  const std::string expected = Golden("frame.kml") + "more\r\n";
  for (const bool pipe : {true, false}) {
    // The cast gives both elements the type const char*; a bare nullptr would leave the list
    // without a common type.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
      const std::string name =
          std::string(pipe ? "pipe" : "file") + (path ? ", empty path" : ", null path");
      const std::string file = Path("stdout.kml");
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (pipe) {
        // The pipe is read only after all the writing is done, in this same thread. Its buffer of
        // 65536 bytes has to take the whole output, or the library's write would wait for ever.
        CreatePipe(&read_end, &write_end, nullptr, 1 << 16);
      } else {
        write_end = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      }
      bool first_end = false;
      bool second_end = false;
      {
        StdOutputTo redirect(write_end);
        op.file_begin(path);
        op.header("a", "b");
        op.data_begin("f");
        op.data_end();
        first_end = op.file_end();
        op.styles("more");  // still open
        second_end = op.file_end();
      }
      // The redirection has ended by now. Closing the write end is what lets ReadAll find the end
      // of the pipe.
      CloseHandle(write_end);
      const std::string output = pipe ? ReadAll(read_end) : ReadBytes(file);
      if (pipe) CloseHandle(read_end);
      EXPECT(first_end && second_end, name + ": MakeKMLFileEnd returns true twice");
      EXPECT_BYTES(output, expected, name);
    }
  }
}

void StandardOutputFailures() {
  const Operations& op = g_by_name;
  {
    StdOutputTo redirect(nullptr);
    EXPECT_FAILURE(FailureOf([&] { op.file_begin(""); }), 105, "I/O error 105",
                   "no standard output");
  }
  // StandardOutput leaves its channel open, so this also shows that the failed file_begin did not
  // keep the earlier one.
  EXPECT_FAILURE(FailureOf(op.data_end), 103, "I/O error 103", "not open after 105");

  // The reader went away: the final write fails, and the channel stays open, empty.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  CreatePipe(&read_end, &write_end, nullptr, 1 << 16);
  CloseHandle(read_end);
  {
    StdOutputTo redirect(write_end);
    op.file_begin("");
    // These 6 bytes stay in the 128-byte buffer, so the broken pipe is noticed only when file_end
    // writes them. The failed write drops them, which is why the second file_end succeeds.
    op.styles("lost");
    EXPECT_FAILURE(FailureOf(op.file_end), ERROR_NO_DATA, "I/O error 232", "pipe without reader");
    EXPECT(!FailureOf(op.file_end).thrown, "a second MakeKMLFileEnd has nothing left to write");
  }
  CloseHandle(write_end);
}

// The pending code lives in thread-local storage of the DLL.
void OtherThreads() {
  const Operations& op = g_by_name;
  const std::string path = Path("thread.kml");
  // A completed frame leaves the channel closed, which is what makes data_end fail in the thread
  // below.
  WriteFrame(op, path.c_str());
  Failure failure;
  // FailureOf has to run inside the thread, since an exception that leaves a thread's function
  // ends the process. The join comes before the result is read, so the two threads do not touch it
  // at once.
  std::thread([&] { failure = FailureOf(op.data_end); }).join();
  EXPECT_FAILURE(failure, 103, "I/O error 103", "raised in the thread that caused it");
  Failure none;
  std::thread([&] { none = FailureOf([&] { WriteFrame(op, path.c_str()); }); }).join();
  EXPECT(!none.thrown, "a frame written in another thread: " + Describe(none));
  EXPECT_BYTES(ReadBytes(path), Golden("frame.kml"), "frame written in another thread");
}

// Runs last: it unloads the library. Unloading with a file still open writes out what is
// held and closes the file.
void Unload() {
  const std::string path = Path("unload.kml");
  // Releases the reference taken by the Load in main. From here until the next Load succeeds, both
  // tables point into unmapped code, hence the early return below.
  EXPECT(FreeLibrary(g_dll), "FreeLibrary");
  if (!EXPECT(Load(), "loaded again")) return;
  const Operations& op = g_by_name;
  EXPECT_FAILURE(FailureOf(op.file_end), 103, "I/O error 103", "reloaded library starts closed");
  op.file_begin(path.c_str());
  op.header("a", "b");
  op.data_begin("f");
  op.data_end();
  EXPECT(FreeLibrary(g_dll), "FreeLibrary with the file open");
  g_dll = nullptr;
  EXPECT_BYTES(ReadBytes(path), Golden("frame.kml"), "file written out at unload");
  // Sharing nothing and asking to write, this open succeeds only if no other handle on the file is
  // left.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT(h != INVALID_HANDLE_VALUE, "file closed at unload");
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PINSCRIBE_DLL GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  g_dll_path = argv[1];
  g_golden_dir = argv[2];
  // Load has a statement of its own because the arguments of a call are evaluated in no fixed
  // order: inside EXPECT, GetLastError could be read before the library was loaded.
  const bool loaded = Load();
  if (!EXPECT(loaded, "LoadLibraryA(" + g_dll_path + "), error " +
                          std::to_string(GetLastError()))) {
    return check::Summary();
  }
  // The process id keeps hosts that run at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("pinscribe-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  g_dir = dir.string();

  // The cases share one loaded library and its channel. "not open" needs it untouched and "unload"
  // leaves it released, so new cases belong between these two.
  check::Case("not open", NotOpen);
  check::Case("exports by name and by ordinal", ExportsMatch);
  check::Case("exception types across the DLL", ExceptionTypes);
  check::Case("golden document", GoldenDocument);
  check::Case("existing file emptied", ExistingFileEmptied);
  check::Case("disk writes of 128 bytes", DiskWritesOf128);
  check::Case("open failures", OpenFailures);
  check::Case("sharing", Sharing);
  check::Case("standard output", StandardOutput);
  check::Case("standard output failures", StandardOutputFailures);
  check::Case("other threads", OtherThreads);
  check::Case("unload", Unload);

  // With an error_code, remove_all reports a failure there instead of throwing, so leftover files
  // do not change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return check::Summary();
}
