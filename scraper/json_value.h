// JSON to Value, keeping integers and reals apart (12 stays an integer, 12.0
// a real); objects keep their member order.
#pragma once

#include <nlohmann/json.hpp>

#include "common/value.h"

namespace audit {

// An unsigned integer beyond the int64 range becomes a real.
Value json_to_value(const nlohmann::ordered_json& j);

}  // namespace audit
