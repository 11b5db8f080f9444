// The library built without GeographicLib: every grid says so.
#include "coords/grid.h"

#include "platform/errors.h"

namespace pinscribe::coords {

int32_t GridToGeographic(const GridPoint&, double*, double*) { return E_GRIDS_NOT_BUILT_IN; }

int32_t GeographicToGrid(double, double, GridPoint*) { return E_GRIDS_NOT_BUILT_IN; }

int32_t MgrsToGeographic(std::string_view, double*, double*) { return E_GRIDS_NOT_BUILT_IN; }

int32_t GeographicToMgrs(double, double, int, std::string*) { return E_GRIDS_NOT_BUILT_IN; }

}  // namespace pinscribe::coords
