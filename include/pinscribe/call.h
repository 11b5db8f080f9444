/* call.h -- PINSCRIBE_CALL, the calling convention of every function pinscribe.dll and
   libpinscribe export; included by pinscribe.h and writer.h.

   32-bit Windows: __stdcall, what VBA's Declare, VB6, .NET on x86 and Pascal's stdcall
   call, for the eight operations and the C API alike; the exports keep plain names.
   Everywhere else: empty, the platform's one convention. */
#ifndef PINSCRIBE_CALL_H
#define PINSCRIBE_CALL_H

#if defined(_WIN32) && !defined(_WIN64)
#define PINSCRIBE_CALL __stdcall
#else
#define PINSCRIBE_CALL
#endif

#endif /* PINSCRIBE_CALL_H */
