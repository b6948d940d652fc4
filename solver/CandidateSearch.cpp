#include "solver/CandidateSearch.h"

#include <new>

namespace candidate_search {
namespace {

// Cell i lies in band i / 27 (rows 3b to 3b + 2) at bit i % 27 of the band's
// word, that is bit 9 * (row % 3) + col.
constexpr std::uint32_t kBand = (1u << 27) - 1;
constexpr std::uint32_t kRow = 0x1FF;     // top row of a band; << 9 * r
constexpr std::uint32_t kBox = 0x1C0E07;  // left box of a band; << 3 * s

struct PeerTable {
  // peers[i][b]: the cells of band b that share a row, column or box with
  // cell i, i itself excluded.
  std::uint32_t peers[81][3];
};

constexpr PeerTable makePeerTable() {
  PeerTable table{};
  for (int i = 0; i < 81; ++i) {
    for (int j = 0; j < 81; ++j) {
      const bool peer = i != j && (i / 9 == j / 9 || i % 9 == j % 9 ||
                                   (i / 27 == j / 27 && i % 9 / 3 == j % 9 / 3));
      if (peer) table.peers[i][j / 27] |= 1u << (j % 27);
    }
  }
  return table;
}

constexpr PeerTable kPeerTable = makePeerTable();

int lowestBit(std::uint32_t word) { return __builtin_ctz(word); }
bool oneBit(std::uint32_t word) { return (word & (word - 1)) == 0; }

// The state of a search: which digits may still stand where.
struct Board {
  // Bit k of cand[d][b]: digit d + 1 stands or may still stand in cell
  // 27 * b + k. A cell whose digit is settled keeps only that digit's bit.
  std::uint32_t cand[9][3];
  // Bit k of open[b]: cell 27 * b + k has no settled digit yet.
  std::uint32_t open[3];

  // Settles digit d + 1 in the open cell (b, bit): no other digit there, and
  // no d + 1 anywhere else in its row, column and box.
  void place(int d, int b, std::uint32_t bit) {
    for (auto& digit : cand) digit[b] &= ~bit;
    const std::uint32_t* peers = kPeerTable.peers[27 * b + lowestBit(bit)];
    for (int k = 0; k < 3; ++k) cand[d][k] &= ~peers[k];
    cand[d][b] |= bit;
    open[b] &= ~bit;
  }

  // Settles every naked single (an open cell with one digit left) and every
  // hidden single (a digit with one cell left in a row, column or box) until
  // none is left. False when a cell or a unit has no digit left.
  bool propagate();

  // The settled grid, once no cell is open.
  SudokuSolution solution() const {
    Grid grid{};
    for (int d = 0; d < 9; ++d) {
      for (int b = 0; b < 3; ++b) {
        for (std::uint32_t bits = cand[d][b]; bits != 0; bits &= bits - 1) {
          grid[27 * b + lowestBit(bits)] = d + 1;
        }
      }
    }
    return SudokuSolution(grid);
  }
};

bool Board::propagate() {
  bool progress = true;
  while (progress) {
    progress = false;

    // Naked singles: count the digits of each cell, bit-sliced: a cell is in
    // `once` when it has at least one digit, in `twice` with at least two.
    for (int b = 0; b < 3; ++b) {
      if (open[b] == 0) continue;
      std::uint32_t once = 0, twice = 0;
      for (const auto& digit : cand) {
        twice |= once & digit[b];
        once |= digit[b];
      }
      if ((open[b] & ~once) != 0) return false;
      for (std::uint32_t singles = open[b] & ~twice; singles != 0; singles &= singles - 1) {
        const std::uint32_t bit = singles & (0u - singles);
        int d = 0;
        while (d < 9 && (cand[d][b] & bit) == 0) ++d;
        if (d == 9) return false;  // an earlier single took its last digit
        place(d, b, bit);
        progress = true;
      }
    }

    // Hidden singles, digit by digit.
    for (int d = 0; d < 9; ++d) {
      std::uint32_t* where = cand[d];
      for (int b = 0; b < 3; ++b) {
        for (int u = 0; u < 3; ++u) {
          const std::uint32_t row = where[b] & (kRow << 9 * u);
          if (row == 0) return false;
          if (oneBit(row) && (row & open[b]) != 0) {
            place(d, b, row);
            progress = true;
          }
          const std::uint32_t box = where[b] & (kBox << 3 * u);
          if (box == 0) return false;
          if (oneBit(box) && (box & open[b]) != 0) {
            place(d, b, box);
            progress = true;
          }
        }
      }
      // Columns: bit c of `once` / `twice` says column c has at least one /
      // two cells left for the digit.
      std::uint32_t once = 0, twice = 0;
      for (int b = 0; b < 3; ++b) {
        for (int r = 0; r < 3; ++r) {
          const std::uint32_t row = (where[b] >> 9 * r) & kRow;
          twice |= once & row;
          once |= row;
        }
      }
      if (once != kRow) return false;
      for (std::uint32_t singles = kRow & ~twice; singles != 0; singles &= singles - 1) {
        const int col = lowestBit(singles);
        const std::uint32_t column = 0x40201u << col;  // bits col, col + 9, col + 18
        int b = 0;
        while (b < 3 && (where[b] & column) == 0) ++b;
        if (b == 3) return false;  // an earlier single emptied the column
        const std::uint32_t bit = where[b] & column;
        if ((bit & open[b]) != 0) {
          place(d, b, bit);
          progress = true;
        }
      }
    }
  }
  return true;
}

// Sets up the board for grid's givens; false when two of them clash.
bool setUp(const Grid& grid, Board& board) {
  for (auto& digit : board.cand) digit[0] = digit[1] = digit[2] = kBand;
  board.open[0] = board.open[1] = board.open[2] = kBand;
  for (int cell = 0; cell < 81; ++cell) {
    const int value = grid[cell];
    if (value == 0) continue;
    const int b = cell / 27;
    const std::uint32_t bit = 1u << (cell % 27);
    // A given's digit is gone from its cell only if a peer holds it.
    if ((board.cand[value - 1][b] & bit) == 0) return false;
    board.place(value - 1, b, bit);
  }
  return true;
}

// Depth-first search that branches on the first open cell in row-major
// order and tries its digits in ascending order. Every cell before the
// branching cell is settled, so solutions are met in ascending order.
class Enumerator {
 public:
  Enumerator(std::vector<SudokuSolution>& store, std::size_t maxStored,
             std::size_t wanted)
      : store(store), maxStored(maxStored), wanted(wanted) {}

  // Before: board holds the givens. After: every solution under it, up to
  // the limits, has been appended; false when a limit ended the search.
  bool visit(Board board) {
    if (!board.propagate()) return true;
    int b = 0;
    while (b < 3 && board.open[b] == 0) ++b;
    if (b == 3) return record(board);
    const std::uint32_t bit = board.open[b] & (0u - board.open[b]);
    for (int d = 0; d < 9; ++d) {
      if ((board.cand[d][b] & bit) == 0) continue;
      Board child = board;
      child.place(d, b, bit);
      if (!visit(child)) return false;
    }
    return true;
  }

  End end = End::kExhausted;

 private:
  bool record(const Board& board) {
    if (store.size() >= maxStored) {
      end = End::kStoreFull;
      return false;
    }
    try {
      store.push_back(board.solution());
    } catch (const std::bad_alloc&) {
      end = End::kStoreFull;
      return false;
    }
    if (++appended < wanted) return true;
    end = End::kEnough;
    return false;
  }

  std::vector<SudokuSolution>& store;
  const std::size_t maxStored;
  const std::size_t wanted;
  std::size_t appended = 0;
};

}  // namespace

End appendSolutions(const Grid& grid, std::vector<SudokuSolution>& store,
                    std::size_t maxStored, std::size_t wanted) {
  Board board;
  if (wanted == 0 || !setUp(grid, board)) return End::kExhausted;
  Enumerator enumerator(store, maxStored, wanted);
  enumerator.visit(board);
  return enumerator.end;
}

}  // namespace candidate_search
