// The writer module's state, for the library's own tests.
#ifndef PINSCRIBE_WRITER_EXPORTTOGOOGLEKML_H
#define PINSCRIBE_WRITER_EXPORTTOGOOGLEKML_H

#include <string>

#include "writer/text_channel.h"

namespace pinscribe::writer {

// The one channel that every operation writes through.
rt::TextChannel& Channel();

// The fileName of the latest MakeKMLFileBegin.
const std::string& StoredPath();

}  // namespace pinscribe::writer

#endif
