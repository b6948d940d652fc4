// A plain, obviously correct solver to check the real one against: row-major
// backtracking over the 81 cells, digits tried in ascending order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace reference {

// The solutions of grid (81 characters, '1'..'9' or '.'), smallest first,
// at most limit of them. A grid whose givens repeat a digit in a row, column
// or box has none.
std::vector<std::string> solutions(const std::string& grid, std::size_t limit);

}  // namespace reference
