/*
 * Keeps each id with the line that first gave it, so that a clash can be reported by line.
 */
#include "styling/placemark_ids.h"

#include "errors.h"
#include "text.h"

namespace cli {

void PlacemarkIds::add(const std::string& id, long line) {
  // emplace leaves an existing entry alone, so it->second is still the earlier row's line.
  auto [it, added] = lines_.emplace(id, line);
  if (!added)
    throw InputError(line, "the id " + quoted_excerpt(id) + " is given to the rows of lines " +
                               std::to_string(it->second) + " and " + std::to_string(line) +
                               ": each placemark needs an id of its own");
}

// Sees only the ids already added, so it belongs after the last add.
void PlacemarkIds::refuse(const std::string& id, const char* whose) const {
  auto found = lines_.find(id);
  if (found != lines_.end())
    throw InputError(found->second, "the id " + quoted_excerpt(id) + " is " + whose +
                                        " id in the document: give the row another id");
}

}  // namespace cli
