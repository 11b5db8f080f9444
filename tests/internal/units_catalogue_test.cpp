// Every spelling of the catalogue, aliases included, finds its own unit: none is taken by
// another unit listed earlier, which the lookup would never report.
#include <gtest/gtest.h>

#include <string_view>

#include "coords/units.h"

namespace pinscribe::coords {
namespace {

TEST(UnitCatalogue, EverySpellingFindsItsOwnUnit) {
  for (size_t i = 0; const Unit* unit = UnitAt(i); ++i) {
    std::string_view rest(unit->aliases);
    while (!rest.empty()) {
      const size_t bar = rest.find('|');
      const std::string_view alias = rest.substr(0, bar);
      const Unit* found = nullptr;
      EXPECT_EQ(FindUnit(alias, &found), 0) << alias;
      EXPECT_EQ(found, unit) << alias << " of " << unit->face.name << " finds "
                             << (found ? found->face.name : "nothing");
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
}

}  // namespace
}  // namespace pinscribe::coords
