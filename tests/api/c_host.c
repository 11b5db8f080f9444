/* The header must serve a plain C host. */
#include "pinscribe/pinscribe.h"

int c_host_write_frame(const char* path) {
  bool ok = MakeKMLFileBegin(path);
  ok = ok && MakeKMLHeader("a", "b");
  ok = ok && MakeKMLDataBegin("f");
  ok = ok && MakeKMLDataEnd();
  ok = ok && MakeKMLFileEnd();
  return ok ? 0 : 1;
}
