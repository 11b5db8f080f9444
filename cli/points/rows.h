// The one pass over the input that turns every row into a point by the row rules.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "errors.h"
#include "point.h"
#include "points/row_rules.h"
#include "table/reading.h"

namespace cli {

class Input;
class Status;

// One pass over the whole input: each valid row's point to `on_point`; each invalid
// one to `on_skip`, or thrown when that is null. With `folder`, the rows of other
// folders are counted only, unread. A header unlike the rules' is an input changed
// under the command. With `encode`, points read ahead come with their set_aside; with
// `whole`, they go to whole->take instead of on_point, as its encode writes them.
PassCounts read_pass(Input& input, const Reading& reading, const RowRules& rules, Status& status,
                     const std::function<void(const Point&)>& on_point,
                     const std::function<void(const InputError&)>& on_skip,
                     const std::string* folder = nullptr, const PointEncoder* encode = nullptr,
                     const PointBatches* batches = nullptr, const WholePoints* whole = nullptr);

// The rows of a UTF-8 table, header left out, by counting records only: for a pass that
// would only supply the count. Null for input in another encoding.
std::optional<uint64_t> count_rows(Input& input, const Reading& reading);

}  // namespace cli
