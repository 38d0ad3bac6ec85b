#pragma once

#include "store/database.h"

namespace tavro::backend {

// Creates the tables on first start; later starts find them in place.
Status ensure_schema(Database& db);

}  // namespace tavro::backend
