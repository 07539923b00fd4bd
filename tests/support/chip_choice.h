// A part chosen the way the operator chooses one: through the catalogue, the chip selection's
// geometry rules and the family set-up, so that a test's part has the fields the program gives it.
#pragma once

#include <string_view>

namespace tebrin::test {

// Chooses the catalogue's part `name` as the chip selection dialog and the main window do: the
// series and part clicks, OK (commit, name, flags), then the family set-up. False, with a
// GoogleTest failure, and nothing chosen when the catalogue holds no part of that name (a Qt Test
// checks the result).
bool ChoosePart(std::string_view name);
// The same for part `index` of catalogue series `series`.
bool ChoosePart(int series, int index);

} // namespace tebrin::test
