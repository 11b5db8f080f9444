// Header names as people write them: folded for matching ("Latitude (deg)", "LAT_DD" and
// "lat." are all "lat..."), and the nearest names of a header for a name it lacks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/columns.h"
#include "table/table_reader.h"

namespace cli {

// Lower case, without a bracketed part, punctuation, spaces, or trailing unit words (deg,
// degrees, dd, dec, decimal, wgs84): "Latitude (deg)" and "latitude_deg" are "latitude".
std::string fold_header_name(std::string_view name);

// The header's names closest to `name` (folded, a few edits apart, or one inside the
// other), quoted and joined for a message: "\"Latitude\"", or "" when none is close.
std::string nearest_names(std::string_view name, const std::vector<std::string>& header);

// The message for a column an option names that the header lacks.
std::string missing_column(const std::string& name, const std::string& option,
                           const std::vector<std::string>& header);

// A header name as it would be typed after an option: quoted when it must be.
std::string shell_word(const std::string& name);

// With no name column, a note naming the columns that no other part takes whose cells in
// the first rows read as names: text with a letter, not numbers nor dates nor times, and,
// over three rows or more, more than half of them different (not a category such as a land
// use); the most varied first: "try --name-column City"; "" when none is.
std::string name_column_hint(const Columns& columns, const std::vector<Row>& rows);

}  // namespace cli
