// The system's file interface behind one of a test's own, which overrides only the calls
// it makes misbehave.
#ifndef PINSCRIBE_TESTS_SYSTEM_FILE_API_H
#define PINSCRIBE_TESTS_SYSTEM_FILE_API_H

#include "platform/file_api.h"

namespace system_files {

using pinscribe::platform::FileType;
using pinscribe::platform::Handle;
using pinscribe::platform::PathKind;

class FileApi : public pinscribe::platform::FileApi {
 public:
  pinscribe::platform::FileApi& real = pinscribe::platform::SystemFileApi();
  int32_t Create(const char* p, Handle* h) override { return real.Create(p, h); }
  int32_t StdOutput(Handle* h) override { return real.StdOutput(h); }
  FileType Type(Handle h) override { return real.Type(h); }
  bool IsConsole(Handle h) override { return real.IsConsole(h); }
  int32_t Write(Handle h, const char* d, uint32_t size, uint32_t* written) override {
    return real.Write(h, d, size, written);
  }
  int32_t Close(Handle h) override { return real.Close(h); }
  int32_t Inspect(const char* p, PathKind* k) override { return real.Inspect(p, k); }
  bool NamedDescriptor(const char* p, Handle* h) override { return real.NamedDescriptor(p, h); }
  int32_t CreateNew(const char* p, Handle* h) override { return real.CreateNew(p, h); }
  int32_t CopyPermissions(const char* p, Handle h) override { return real.CopyPermissions(p, h); }
  int32_t OpenInPlace(const char* p, Handle* h) override { return real.OpenInPlace(p, h); }
  int32_t Sync(Handle h) override { return real.Sync(h); }
  int32_t Replace(const char* a, const char* b) override { return real.Replace(a, b); }
  int32_t Remove(const char* p) override { return real.Remove(p); }
  int32_t SyncFolder(const char* p) override { return real.SyncFolder(p); }

 protected:
  ~FileApi() = default;
};

}  // namespace system_files

#endif
