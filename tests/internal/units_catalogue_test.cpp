// Every spelling of the catalogue, aliases included, finds its own unit: none is taken by
// another unit listed earlier, which the lookup would never report.
#include <gtest/gtest.h>

#include <iterator>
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

// The units run through the categories in the order of kCategories, behind "unknown",
// which holds none.
TEST(UnitCatalogue, CategoriesInOrderBehindUnknown) {
  EXPECT_STREQ(kCategories[0], "unknown");
  size_t category = 0;
  for (size_t i = 0; const Unit* unit = UnitAt(i); ++i) {
    if (std::string_view(unit->face.category) == kCategories[category]) continue;
    ++category;
    ASSERT_LT(category, std::size(kCategories)) << unit->face.name;
    EXPECT_STREQ(unit->face.category, kCategories[category]) << unit->face.name;
  }
  EXPECT_EQ(category, std::size(kCategories) - 1);
}

}  // namespace
}  // namespace pinscribe::coords
