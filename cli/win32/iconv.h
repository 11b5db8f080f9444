// Windows has no iconv: the part of it that the table reader uses, conversion to
// UTF-8, over Windows' own code pages (iconv.cpp). Names: UTF-8; UTF-16, UTF-16LE,
// UTF-16BE (UTF-16 by its byte-order mark, else big-endian, as iconv has it); latin1
// and ISO-8859-N; ASCII; cpNNNN, windows-NNNN, CPNNNN and IBMNNN for the code page
// of that number, single- or double-byte.
#pragma once

#include <cstddef>

typedef struct pinscribe_iconv* iconv_t;

// (iconv_t)-1 with errno EINVAL for a pair it cannot convert.
iconv_t iconv_open(const char* to, const char* from);
// As iconv(3): EILSEQ at an invalid sequence, EINVAL at an incomplete one at the end of
// the input, E2BIG when the output is full; the pointers and counts are moved past what
// was converted.
size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left);
int iconv_close(iconv_t cd);
