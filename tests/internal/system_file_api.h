// The system's files behind the file API, each call passed on as it is: a base for tests
// that fail or record some calls and let the rest reach the disk.
#ifndef PINSCRIBE_TESTS_SYSTEM_FILE_API_H
#define PINSCRIBE_TESTS_SYSTEM_FILE_API_H

#include "platform/file_api.h"

namespace fake {

class SystemFileApi : public pinscribe::platform::FileApi {
 public:
  using Handle = pinscribe::platform::Handle;
  pinscribe::platform::FileApi& real = pinscribe::platform::SystemFileApi();

  int32_t Create(const char* p, Handle* h) override { return real.Create(p, h); }
  int32_t StdOutput(Handle* h) override { return real.StdOutput(h); }
  pinscribe::platform::FileType Type(Handle h) override { return real.Type(h); }
  bool IsConsole(Handle h) override { return real.IsConsole(h); }
  int32_t Write(Handle h, const char* d, uint32_t size, uint32_t* written) override {
    return real.Write(h, d, size, written);
  }
  int32_t Close(Handle h) override { return real.Close(h); }
  int32_t Inspect(const char* p, pinscribe::platform::PathKind* k) override { return real.Inspect(p, k); }
  bool NamedDescriptor(const char* p, Handle* h) override { return real.NamedDescriptor(p, h); }
  int32_t CreateNew(const char* p, Handle* h) override { return real.CreateNew(p, h); }
  int32_t CopyPermissions(const char* p, Handle h) override { return real.CopyPermissions(p, h); }
  int32_t OpenInPlace(const char* p, Handle* h) override { return real.OpenInPlace(p, h); }
  int32_t Sync(Handle h) override { return real.Sync(h); }
  int32_t Replace(const char* a, const char* b) override { return real.Replace(a, b); }
  int32_t Remove(const char* p) override { return real.Remove(p); }
  int32_t SyncFolder(const char* p) override { return real.SyncFolder(p); }

 protected:
  ~SystemFileApi() = default;
};

}  // namespace fake

#endif
