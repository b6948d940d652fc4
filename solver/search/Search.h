// The searches of the exact search behind BruteForceSudokuSolver, over the
// board of Board.h, which a path's file includes just before this, inside
// the path's namespace: no include guard.
//
// All are depth-first over copies of the board (the first two finish a
// board with few open cells by enumeration, enumerateOpen, one open cell a
// 16-bit lane of its digits left, each solution written once and handed to
// the caller's SolutionSink; each step of the ordered search returns what
// happened, a Step):
//   AscendingSearch branches on the first open cell in row-major order, so
//                   it meets solutions in ascending order; where it meets
//                   many dead ends, it gives up for
//   Collector       which branches on a most constrained cell and collects
//                   every solution, unordered, for sorting;
//   SmallestFinder  branch and bound on a most constrained cell for the k
//                   smallest solutions, cutting boards that cannot beat the
//                   k-th best so far, within a budget;
//   SmallestSearch  the ordered search for a few boards, then branch and
//                   bound on each board it leaves, for the smallest
//                   solution; for the few smallest (a store with room for
//                   fewer than kMostKept, fewSmallest), the ordered search
//                   for a few boards, or else branch and bound from the
//                   start;
//   AskingSearch    where those exceed their budgets, the ordered search
//                   that goes only into boards with a solution, asking
//                   first, once for all the digits of a cell below the
//                   solution it knows and once for those above: a dive of
//                   the ordered search with few dead ends,
//                   or else anySolution (depth-first up to the first
//                   solution) by four ways to refute in turn.
//
// Entry points (at the end): allSolutions and smallestSolution, which the
// path's file gives CandidateSearch.cpp as its PathEngine, for
// appendAllSolutions and appendSmallestSolution to call when the path is
// chosen.

namespace {

//=============================================================================
// The searches
//=============================================================================

// The open cells of an enumeration in kCellLanes 16-bit lanes, open cell i in
// lane i: bit d of a lane, digit d + 1 may still go there, split into the
// path's parts.
//
// The ordered search finishes boards with at most kEnumerated open cells by
// enumeration. The unordered search, which meets grids with few solutions
// and many dead ends, enumerates boards of at most kCollectorEnumerated, as
// propagation prunes them better.
constexpr int kCollectorEnumerated = 16;
static_assert(kCollectorEnumerated <= kEnumerated && kEnumerated <= kCellLanes);
constexpr int kParts = kCellLanes / kPartCells;

struct OpenCells {
  CellPart part[kParts];
};

// Lane j all ones where bit j of bits is set, else 0.
OpenCells cellMask(std::uint32_t bits) {
  OpenCells x;
  for (int p = 0; p < kParts; ++p)
    x.part[p] = cellsWhere(bits >> kPartCells * p);
  return x;
}
// to = cells without digit bit in the lanes where peers is all ones.
void withoutDigit(OpenCells& to, const OpenCells& cells, const OpenCells& peers,
                  std::uint16_t bit) {
  const CellPart bits = splatCell(bit);
  for (int p = 0; p < kParts; ++p)
    to.part[p] = cells.part[p] & ~(peers.part[p] & bits);
}
// Whether some lane has no digit left.
bool anyCellEmpty(const OpenCells& cells) {
  auto empty = emptyCells(cells.part[0]);
  for (int p = 1; p < kParts; ++p) empty |= emptyCells(cells.part[p]);
  return anyCellSet(empty);
}
// Lane i of cells.
std::uint32_t cellAt(const OpenCells& cells, int i) {
  return cellAt(cells.part, i);
}
// The lanes given, in order.
OpenCells openCellsOf(const std::uint16_t (&lanes)[kCellLanes]) {
  OpenCells x;
  setCells(x.part, lanes);
  return x;
}

// Calls found(grid) for every solution of a propagated board with n open
// cells, 0 < n <= kEnumerated, in ascending order, grid holding it; stops
// when found answers false, and answers whether it ran to the end.
// Propagation leaves no settled digit among its peers' candidates, so each
// open cell in turn, in row-major order, need only take a digit left to it
// that no earlier open peer took: placing one takes it out of the lanes of
// the later open peers with one AND-NOT, and a lane left empty cuts the
// branch at once.
template <class Found>
bool enumerateOpen(const Board& board, int n, Found found) {
  assert(n > 0 && n <= kEnumerated);
  // The settled cells' digits; each open cell's is written as it is tried.
  Grid grid = gridOf(keyOf(board));
  int cells[kEnumerated];
  // Lane i: the digits open cell i may take. DigitLanes past n hold every
  // digit, so that they never look empty. Per unit (kUnitTable), its open
  // cells.
  std::uint16_t digits[kCellLanes];
  std::uint32_t units[27] = {};
  int i = 0;
  for (int b = 0; b < 3; ++b) {
    for (std::uint32_t bits = board.open[b]; bits != 0; bits &= bits - 1) {
      const int k = lowestBit(bits);
      const int cell = 27 * b + k;  // band b's bit k is cell 27 * b + k
      cells[i] = cell;
      digits[i] = static_cast<std::uint16_t>(cellDigitsOf(board.cand[b], k));
      for (const int u : kUnitTable.units[cell]) units[u] |= 1u << i;
      ++i;
    }
  }
  for (; i < kCellLanes; ++i) digits[i] = 0xFFFF;
  const OpenCells start = openCellsOf(digits);
  // later[i]: the lanes of open cell i's later open peers.
  OpenCells later[kEnumerated];
  for (i = 0; i < n; ++i) {
    const auto& of = kUnitTable.units[cells[i]];
    const std::uint32_t peers = units[of[0]] | units[of[1]] | units[of[2]];
    later[i] = cellMask(peers & ~((2u << i) - 1));
  }
  // Depth-first, open cell i at level i: the lanes with the cells before it
  // placed, and the digits it has yet to try.
  OpenCells level[kEnumerated];
  std::uint32_t untried[kEnumerated];
  i = 0;
  level[0] = start;
  untried[0] = cellAt(start, 0);
  for (;;) {
    if (untried[i] == 0) {
      if (i == 0) return true;
      --i;
      continue;
    }
    const int d = lowestBit(untried[i]);
    untried[i] &= untried[i] - 1;
    grid[cells[i]] = d + 1;
    if (i + 1 == n) {
      if (!found(grid)) return false;
      continue;
    }
    // Written in place, part by part: a copy of the whole would read what
    // was just stored in parts, which stalls.
    OpenCells& next = level[i + 1];
    withoutDigit(next, level[i], later[i], static_cast<std::uint16_t>(1u << d));
    if (anyCellEmpty(next)) continue;
    ++i;
    untried[i] = cellAt(next, i);
  }
}

// The key of a grid the enumeration filled in.
Key keyOf(const Grid& grid) {
  Key key;
  std::copy(grid.begin(), grid.end(), key.begin());
  return key;
}

// The order in which forEachDigit tries a cell's digits.
enum class DigitOrder { kAscending, kDescending };

// Calls visit(child) for each digit left in the open cell (b, bit), in
// ascending order unless asked otherwise, with child a copy of board where
// that digit is settled; the last digit reuses board itself. Stops when
// visit answers false, and answers whether it ran to the end.
template <DigitOrder order = DigitOrder::kAscending, class Visit>
bool forEachDigit(Board& board, int b, std::uint32_t bit, Visit visit) {
  std::uint32_t digits = board.digitsAt(b, bit);
  while (digits != 0) {
    int d;
    if constexpr (order == DigitOrder::kAscending) {
      d = lowestBit(digits);
      digits &= digits - 1;
    } else {
      d = highestBit(digits);
      digits &= ~(1u << d);
    }
    if (digits == 0) {
      board.place(d, b, bit);
      return visit(board);
    }
    Board child = board;
    child.place(d, b, bit);
    if (!visit(child)) return false;
  }
  return true;
}

// Depth-first search that branches on a cell with the fewest digits left:
// far fewer dead ends than row-major order, but solutions come unordered.
// Collects at most `room` of them into keys.
class Collector {
 public:
  Collector(std::vector<Key>& keys, std::size_t room)
      : keys(keys), room(room) {}

  // Collects every solution under board; false when there are more than
  // room. Throws std::bad_alloc when memory runs out.
  bool visit(Board& board) {
    if (!board.propagate()) return true;
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) return keep(keyOf(board));
    const int open = countBits(board.open);
    if (open <= kCollectorEnumerated)
      return enumerateOpen(
          board, open, [this](const Grid& grid) { return keep(keyOf(grid)); });
    board.fewestDigits(b, bit);
    return forEachDigit(board, b, bit,
                        [this](Board& child) { return visit(child); });
  }

 private:
  bool keep(const Key& key) {
    if (keys.size() >= room) return false;
    keys.push_back(key);
    return true;
  }

  std::vector<Key>& keys;
  const std::size_t room;
};

// What a step of the ordered search says to do next, as a value (as
// MiniSat's search() answers l_Undef for "gave up").
enum class Step {
  kGoOn,         // carry on with the next board
  kGiveUp,       // too many dead ends, or too many solutions to sort
  kFull,         // the sink is full
  kOutOfMemory,  // the sink ran out of memory
};

Step stepOf(Taken taken) {
  switch (taken) {
    case Taken::kTaken:
      return Step::kGoOn;
    case Taken::kFull:
      return Step::kFull;
    case Taken::kOutOfMemory:
      break;
  }
  return Step::kOutOfMemory;
}

End endOf(Step step) {
  switch (step) {
    case Step::kFull:
      return End::kStoreFull;
    case Step::kOutOfMemory:
      return End::kOutOfMemory;
    case Step::kGoOn:
    case Step::kGiveUp:
      break;
  }
  return End::kDone;
}

// Every solution in ascending order. Branches on the first open cell in
// row-major order, so that every cell before it is settled and the boards
// below it come in ascending order: no sorting, and the sink can stop it at
// any solution. That pays on grids with many solutions, where few branches
// die; on the others, the Collector's choice of cell meets far fewer dead
// ends. So the search gives up once dead ends outnumber half of the
// solutions, and the Collector searches from the start, its solutions
// sorted; if they do not fit, or memory runs out, the ordered search runs
// to the end after all. Solutions go straight to the sink; giving up drops
// them there.
class AscendingSearch {
 public:
  explicit AscendingSearch(SolutionSink& sink) : sink(sink) {}

  // Hands every solution of the propagated board start to the sink, until
  // it refuses one.
  End run(const Board& start) {
    const std::size_t before = sink.size();
    Board board = start;
    Step step = visit(board);
    if (step == Step::kGiveUp) {
      sink.dropFrom(before);
      step = collectSorted(start);
      if (step == Step::kGiveUp) {
        mayGiveUp = false;
        board = start;
        step = visit(board);
      }
    }
    return endOf(step);
  }

 private:
  // Hands on every solution under board.
  Step visit(Board& board) {
    // A board with at most 16 open cells is enumerated without propagating
    // first: placing a digit already took it out of the cell's peers, which
    // is all the enumeration needs, and its dead ends cost less than
    // propagation. Boards of up to kEnumerated are enumerated once the
    // search has met more solutions than dead ends: on a grid with few
    // solutions, propagating them prunes far more.
    int open = countBits(board.open);
    if (open > kCollectorEnumerated || open == 0) {
      if (!board.propagate()) return deadEnd();
      open = countBits(board.open);
    }
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) return keep(gridOf(keyOf(board)));
    Step step = Step::kGoOn;
    if (open <= kCollectorEnumerated ||
        (open <= kEnumerated && found > deadEnds)) {
      const std::size_t foundBefore = found;
      enumerateOpen(board, open, [this, &step](const Grid& grid) {
        step = keep(grid);
        return step == Step::kGoOn;
      });
      if (step != Step::kGoOn || found != foundBefore) return step;
      return deadEnd();
    }
    forEachDigit(board, b, bit, [this, &step](Board& child) {
      step = visit(child);
      return step == Step::kGoOn;
    });
    return step;
  }

  // Counts a board without solutions.
  Step deadEnd() {
    ++deadEnds;
    return mayGiveUp && deadEnds > found / 2 ? Step::kGiveUp : Step::kGoOn;
  }

  // Collects, sorts and hands on the solutions under board, and says how
  // that ended; kGiveUp, with nothing handed on, when there are more than
  // the sink has room for, or memory for collecting runs out (the one place
  // where the search's own memory may).
  Step collectSorted(const Board& board) {
    std::vector<Key> keys;
    std::vector<const Key*> order;
    try {
      Collector collector(keys, sink.room());
      Board start = board;
      if (!collector.visit(start)) return Step::kGiveUp;
      order.reserve(keys.size());
      for (const Key& key : keys) order.push_back(&key);
    } catch (const std::bad_alloc&) {
      return Step::kGiveUp;
    }
    // Pointers are sorted, as moving 81-byte keys around would cost more.
    std::sort(order.begin(), order.end(),
              [](const Key* x, const Key* y) { return smaller(*x, *y); });
    for (const Key* key : order) {
      const Step step = keep(gridOf(*key));
      if (step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
  }

  // Hands grid to the sink.
  Step keep(const Grid& grid) {
    ++found;
    return stepOf(sink.take(grid));
  }

  SolutionSink& sink;
  std::size_t deadEnds = 0, found = 0;
  bool mayGiveUp = true;  // whether visit may give up
};

// Settles each two-digit cell of the propagated board where propagation
// refutes one of its digits at once, until none is left; false when it
// refutes both, or settling one does. `changed` tells whether it settled
// any, and `work` counts its propagations, two a cell: for the searches that
// take long, where a board they would need thousands of branchings to
// refute often has a cell that refutes it this way.
bool settlePairs(Board& board, bool& changed, std::size_t& work) {
  for (bool settled = true; settled;) {
    settled = false;
    for (int b = 0; b < 3 && !settled; ++b) {
      for (std::uint32_t cells = board.pairs(b); cells != 0 && !settled;
           cells &= cells - 1) {
        const std::uint32_t bit = cells & (0u - cells);
        const std::uint32_t digits = board.digitsAt(b, bit);
        Board first = board, second = board;
        first.place(lowestBit(digits), b, bit);
        second.place(lowestBit(digits & (digits - 1)), b, bit);
        const bool firstHolds = first.propagate();
        const bool secondHolds = second.propagate();
        work += 2;
        if (!firstHolds && !secondHolds) return false;
        if (firstHolds && secondHolds) continue;
        board = firstHolds ? first : second;
        settled = changed = true;
      }
    }
  }
  return true;
}

// The solutions beyond those it looks for that branch and bound may keep on
// the boards the ordered search leaves, each smaller than the largest
// before: on a grid with very many solutions, where it keeps finding ones
// just a little smaller, the ordered search that asks first (AskingSearch)
// does far better. None of the benchmark sets' puzzles kept more than it
// looked for there.
constexpr std::size_t kLeftoverImprovements = 3;
// The same from the whole grid, looking for a few: on hunted grids with a
// few dozen solutions, stopping at the first more than it looks for sent
// them to the asking search, which took 0.6-0.9 ms (the peer 4 us counting
// to 2); with 4 more, a limit of 2 took 0.6 of the time on those grids, and
// 0.8 on every hunted grid.
constexpr std::size_t kFewImprovements = 4;
// And the branchings it may take there once it has kept more than it looks
// for. On the benchmark sets, a grid with more solutions has its smallest a
// few branchings after; on a hunted grid with many, branch and bound on a
// board the ordered search left took 350 branchings more, where the ordered
// search that asks first took a tenth of the time.
constexpr std::size_t kSurplusBranches = 16;
// The same from the whole grid, looking for a few. On a grid found by a
// hunt for slow inputs, branch and bound from the start kept 4 to 7
// solutions over its 640 branchings, 1,900 propagations (the fastest
// published solver counted to 2 in 3.6 us); with 64 after the first more
// than it looks for, a limit of 2 took 350 propagations, the benchmark sets
// as many as before, and no other hunted grid more.
constexpr std::size_t kFewSurplusBranches = 64;

// The most solutions a SmallestFinder keeps: solve() under a store with room
// for fewer than this looks for the smallest by branch and bound, which
// meets far fewer dead ends than the ordered search on most grids.
constexpr std::size_t kMostKept = 33;

bool refutedByUnits(const Board& board);

// Branch and bound for the `capacity` smallest solutions: branches on a cell
// with the fewest digits left (on the first open cell, once it holds more
// than one) and, once it holds `capacity` solutions, cuts every board whose
// solutions all compare greater or equal to the largest of them.
class SmallestFinder {
 public:
  explicit SmallestFinder(std::size_t capacity) : capacity(capacity) {
    assert(capacity > 0 && capacity <= kMostKept);
  }

  void visit(Board& board) {
    for (;;) {
      if (!board.propagate()) {
        ++deadEnds;
        return;
      }
      if (!full()) break;
      const Bound bound = compareWith(board, largestBoard());
      if (bound == Bound::kCut) return;
      if (bound == Bound::kKeep) break;
    }
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      keep(board);
      return;
    }
    const int open = countBits(board.open);
    if (open <= kCollectorEnumerated) {
      // Its solutions come in ascending order: none after one that is not
      // below the bound is.
      enumerateOpen(board, open, [this](const Grid& grid) {
        const Key key = keyOf(grid);
        if (full() && !smaller(key, keyAt(count - 1))) return false;
        keep(key);
        return true;
      });
      return;
    }
    if (branched == branchLimit || kept > keptLimit ||
        (kept == 0 && branched == lostLimit) ||
        (kept > capacity && surplusBranches-- == 0)) {
      spent = true;
      return;
    }
    ++branched;
    if (branched == diveLimit && deadEnds == 0) {
      spent = dived = true;
      return;
    }
    if (branched == kProbeBranches && count == 0 && start != nullptr &&
        refutedByUnits(*start)) {
      spent = refuted = true;
      return;
    }
    if (branched == nextRoomCheck) {
      nextRoomCheck *= 2;
      if (!board.unitsHaveRoom()) {
        spent = true;
        return;
      }
    }
    // Looking for a few, once it holds as many, the first open cell: there
    // the bound cuts the larger digits at once, and the smaller ones lead
    // to the smaller solutions first, as in the ordered search. On grids
    // with many solutions, where it holds them soon, that finds the
    // smallest far sooner. For the smallest alone, branching on a most
    // constrained cell throughout measured faster. Still without a solution
    // after kLostBranches, it branches on the tightest pair, as anySolution
    // does: most of its work then is refuting boards.
    if (capacity == 1 || !full()) {
      if (count > 0 || branched <= kLostBranches || !board.tightestPair(b, bit))
        board.fewestDigits(b, bit);
    }
    forEachDigit(board, b, bit, [this](Board& child) {
      visit(child);
      return !spent;
    });
  }

  // Takes the settled board solution, which is smaller than the largest
  // kept when they are `capacity` already (that one then goes).
  void keep(const Board& solution) {
    keep(keyOf(solution));
    if (capacity == 1) {  // one solution is the bound already
      largest = solution;
      boundStale = false;
    }
  }
  void keep(const Key& key) {
    ++kept;
    std::size_t at = count < capacity ? count++ : count - 1;
    for (; at > 0 && smaller(key, keys[at - 1]); --at) keys[at] = keys[at - 1];
    keys[at] = key;
    boundStale = full();
  }

  bool full() const { return count == capacity; }
  // Whether it holds one solution fewer than it looks for; whether it kept
  // more than it looks for, each smaller than the largest before.
  bool oneShort() const { return count + 1 == capacity; }
  bool keptMore() const { return kept > capacity; }

  // Solution i of the count kept so far, smallest first.
  const Key& keyAt(std::size_t i) const { return keys[i]; }

  std::size_t count = 0;
  // The branchings it may make, and the solutions it may keep (each one
  // smaller than the largest before, once full); once either is spent, it
  // stops, what it kept then not necessarily the smallest. Once it keeps
  // more than `capacity`, the grid has more solutions than it looks for,
  // and the bound tightens slowly: from there it may branch surplusBranches
  // more times (counted down), if its limit leaves that many.
  std::size_t branchLimit = SIZE_MAX, keptLimit = SIZE_MAX,
              surplusBranches = SIZE_MAX;
  // Once it has branched diveLimit times without a board that propagation
  // refutes, it stops as if spent, and says so in `dived`: a grid whose
  // first branchings all hold has many solutions as a rule.
  std::size_t diveLimit = SIZE_MAX;
  // The branchings after which, still without a solution, it stops as if
  // spent.
  std::size_t lostLimit = SIZE_MAX;
  bool spent = false, dived = false;
  // The propagated board whose solutions it looks for, where the caller
  // gives it: still without a solution after kProbeBranches, it asks once
  // whether narrowing start's units refutes it, and if so stops as if
  // spent, saying so in `refuted`: start has no solution.
  const Board* start = nullptr;
  bool refuted = false;

 private:
  enum class Bound {
    kCut,    // no solution of the board is smaller than the bound
    kKeep,   // the board may hold a smaller one
    kAgain,  // digits were removed that leave a single: propagate again
  };

  // Finds the first cell, in row-major order, that is not settled to the
  // bound's digit. Every solution of the board agrees with the bound before
  // it, so only digits below the bound's there can lead to a smaller
  // solution, with the bound's own digit still possible when the cell is
  // open; larger digits go.
  static Bound compareWith(Board& board, const Board& bound) {
    for (int b = 0; b < 3; ++b) {
      std::uint32_t same = 0;
      for (int d = 0; d < 9; ++d) same |= board.cand[b][d] & bound.cand[b][d];
      same &= ~board.open[b];
      if (same == kBand) continue;
      const std::uint32_t bit = ~same & kBand & (0u - (~same & kBand));
      int boundDigit = 0;
      while ((bound.cand[b][boundDigit] & bit) == 0) ++boundDigit;
      bool below = false;
      for (int d = 0; d < boundDigit; ++d)
        below = below || (board.cand[b][d] & bit) != 0;
      if ((board.open[b] & bit) == 0) return below ? Bound::kKeep : Bound::kCut;
      for (int d = boundDigit + 1; d < 9; ++d) board.remove(d, b, bit);
      if (below) return Bound::kKeep;
      return (board.cand[b][boundDigit] & bit) != 0 ? Bound::kAgain
                                                    : Bound::kCut;
    }
    return Bound::kCut;  // the board is the bound itself
  }

  // The largest kept, as the board compareWith reads, drawn only when a
  // board is compared with it: a search that stops once full never needs it.
  const Board& largestBoard() {
    if (boundStale) {
      largest = Board{};
      const Key& key = keys[count - 1];
      for (int cell = 0; cell < 81; ++cell)
        largest.cand[cell / 27][key[cell] - 1] |= 1u << (cell % 27);
      boundStale = false;
    }
    return largest;
  }

  // The branchings after which, holding no solution yet, it branches on the
  // tightest pair. On grids found by a hunt for slow inputs, where the pair
  // with the most open peers (fewestDigits' choice then) went 640
  // branchings without a solution, a limit of 2 took half the time; on the
  // benchmark sets, a few of whose puzzles get there, as many propagations.
  static constexpr std::size_t kLostBranches = 256;
  // On grids found by a hunt for slow inputs, without a solution, whose
  // start narrowing its units refutes where branch and bound went 640
  // branchings (and the fastest published solver counted to 2 in 2-4 us),
  // a limit of 2 then took 60-100 propagations rather than 240-1,300, and
  // solveFirst 60-90 rather than 230-320. On 1905's puzzles, two in five of
  // which get there, both took 1.02-1.03 times the instructions; at 48
  // branchings 1.01, but some of those grids 1.3-1.6 times the time.
  static constexpr std::size_t kProbeBranches = 32;

  const std::size_t capacity;
  // The branchings, keeps and boards refuted by propagation so far.
  std::size_t branched = 0, kept = 0, deadEnds = 0;
  // At 64 branchings, 128, 256 and so on, it checks that the board it
  // branches on has room in every unit for its digits (Board::unitsHaveRoom,
  // which costs about as much as three propagations). If not, the grid is
  // one of the few that propagation and thousands of branchings may not
  // refute where the check would: it stops as if spent, for the search
  // that checks every large board (AskingSearch).
  std::size_t nextRoomCheck = 64;
  Key keys[kMostKept];      // the solutions kept, ascending
  Board largest;            // the largest kept as a board, once full
  bool boundStale = false;  // whether largest is yet to be drawn from keys
};

// Whether the propagated board has no solution by its tightest pair: each
// of the pair's digits leaves a board that propagation refutes. A grid
// without a solution, which the searches may take thousands of branchings
// to refute on the pairs fewestDigits picks, often shows it this way
// at once, where it is most settled.
bool pairRefutes(const Board& board) {
  int b;
  std::uint32_t bit;
  if (!board.tightestPair(b, bit)) return false;
  const std::uint32_t digits = board.digitsAt(b, bit);
  Board first = board;
  first.place(lowestBit(digits), b, bit);
  if (first.propagate()) return false;
  Board second = board;
  second.place(lowestBit(digits & (digits - 1)), b, bit);
  return !second.propagate();
}

// Whether some digit with two places left in a row, column or box of the
// propagated board, settled in either, leaves a board propagation refutes;
// `work` counts the propagations.
bool placesRefute(const Board& board, std::size_t& work) {
  bool refuted = false;
  board.forEachTwoPlaces([&](int d, const Place(&places)[2]) {
    for (const Place& place : places) {
      Board child = board;
      child.place(d, place.b, place.bit);
      ++work;
      if (child.propagate()) return true;
    }
    refuted = true;
    return false;
  });
  return refuted;
}
bool placesRefute(const Board& board) {
  std::size_t work = 0;
  return placesRefute(board, work);
}

// Narrows the propagated board's units (Board::narrowUnits) and propagates
// it, until neither changes anything; false when that refutes it. On hunted
// grids without a solution where every way to refute took 9,000
// branchings or more, and the fastest published solver 72 guesses, the
// digits four cells of a row must take left two rows of a band one box
// for a digit. It costs about as much as 30 propagations, so only the
// asking search narrows its start and the boards it asks about that take
// long, and branch and bound its start once it has long been without a
// solution (SmallestFinder::start): in refutedAtOnce, on 200 hunted grids
// with solutions, it put 15 more over ten times the published solver's
// time.
bool narrowedByUnits(Board& board) {
  for (bool changed = true; changed;) {
    changed = false;
    if (!board.narrowUnits(changed)) return false;
    if (changed && !board.propagate(0)) return false;
  }
  return true;
}

// Whether narrowing the propagated board's units refutes it, leaving it as
// it is.
bool refutedByUnits(const Board& board) {
  Board narrowed = board;
  return !narrowedByUnits(narrowed);
}

// The open cells from which refutedAtOnce also tries the digits with two
// places in a unit (placesRefute), which costs a propagation for each: with
// at most 18 cells settled, where a grid without a solution may show it only
// so. On the benchmark sets, 3 of magictour top1465's puzzles and 2 in
// 5,000 of 17-clue's start with as many; on a hunted grid without a
// solution, whose tightest pair refutes nothing, solveFirst then took 13 us
// rather than 143.
constexpr int kBareOpen = 63;

// Whether the propagated board has no solution by the checks that cost a
// propagation or two: a digit left without nine cells to take
// (Board::eachDigitFits), or the tightest pair (pairRefutes); with at least
// kBareOpen open cells, also placesRefute. The searches for the smallest
// ask it of their start once their ordered search has met no solution: on
// hunted grids without one, for want of places for one digit, they took
// 1,300 to 1,500 propagations, half a millisecond, to refute what the first
// check sees at once (over all 244 hunted grids, solveFirst took 0.9 of the
// time).
bool refutedAtOnce(const Board& board) {
  return !board.eachDigitFits() || pairRefutes(board) ||
         (countBits(board.open) >= kBareOpen && placesRefute(board));
}

// The `capacity` smallest solutions: the row-major ordered search for its
// first `budget` boards, which meets the smallest solutions first and
// quickly when the puzzle has many; then, for the smallest alone, branch and
// bound on each board it has left, in the order the ordered search would
// have taken them. Every solution of a board is smaller than those of the
// boards after it, so once the finder is full, no board after needs
// searching. Looking for a few, it gives up instead, once its budget is
// spent or its dead ends outnumber half the solutions it found and a few:
// branch and bound from the start then splits the grid at better cells than
// the ordered search did, which pays when proving there are no more. So it
// does for the smallest too when the boards left take more branchings than
// it was given, or their solutions keep improving on each
// other: on a few grids one of them holds no solution but takes thousands
// of times longer to refute than the whole grid's. Before the boards left,
// if the ordered search met no solution, it asks whether the start is
// refuted at once (refutedAtOnce), and stops if so; the finder asks again,
// by the units, once the boards left have long been without one.
class SmallestSearch {
 public:
  enum class Leftovers { kFinish, kGiveUp };

  // Searches the propagated board start, which must outlive it; the finder
  // may branch leftoverBranches times on the boards left.
  SmallestSearch(const Board& start, std::size_t budget, std::size_t capacity,
                 Leftovers leftovers, std::size_t leftoverBranches)
      : finder(capacity),
        start(start),
        budget(budget),
        leftovers(leftovers),
        enumerates(leftovers == Leftovers::kGiveUp && capacity > 1) {
    finder.branchLimit = leftoverBranches;
    finder.keptLimit = capacity + kLeftoverImprovements;
    finder.surplusBranches = kSurplusBranches;
    finder.start = &start;
    const int open = countBits(start.open);
    if (open >= kSparseOpen)
      finder.lostLimit =
          open >= kBareLostOpen ? kBareLostBranches : kSparseLostBranches;
  }

  // Searches under board, start or one of its boards; true once the finder
  // holds `capacity` solutions, the smallest of all, or the search gave up,
  // or found that start has none.
  bool visit(Board& board) {
    if (budget == 0) {
      if (leftovers == Leftovers::kGiveUp) {
        gaveUp = true;
        return true;
      }
      if (!probed && finder.count == 0) {
        probed = true;
        if (refutedAtOnce(start)) return true;
      }
      finder.visit(board);
      gaveUp = finder.spent && !finder.refuted;
      return finder.full() || finder.spent;
    }
    --budget;
    ++visited;
    if (!board.propagate()) return deadEnd();
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      finder.keep(board);
      return finder.full();
    }
    // Looking for a few, a board below the start with few open cells, met
    // before any dead end, is enumerated: the grid has many solutions as a
    // rule, and the enumeration meets the board's smallest for less than
    // the propagations of the dive to them. The start, or a board met after
    // a dead end, may have one solution among many dead ends, which the
    // enumeration would try one by one.
    if (enumerates && visited > 1 && deadEnds == 0) {
      const int open = countBits(board.open);
      if (open <= kDiveEnumerated) {
        bool any = false;
        enumerateOpen(board, open, [this, &any](const Grid& grid) {
          finder.keep(keyOf(grid));
          any = true;
          return !finder.full();
        });
        return any ? finder.full() : deadEnd();
      }
    }
    return !forEachDigit(board, b, bit,
                         [this](Board& child) { return !visit(child); });
  }

  SmallestFinder finder;
  bool gaveUp = false;

 private:
  // Counts a board without solutions; true when the search for a few gives
  // up for them.
  bool deadEnd() {
    ++deadEnds;
    const std::size_t spare =
        visited <= kEarlyBoards ? kEarlyDeadEndsToSpare : kDeadEndsToSpare;
    gaveUp =
        leftovers == Leftovers::kGiveUp && deadEnds > finder.count / 2 + spare;
    return gaveUp;
  }

  // The most open cells of a board the search for a few enumerates. On
  // serg's puzzles, a limit of 2 took 0.89-0.93 of the time; with 32 (on
  // the paths that enumerate as many), 17-clue's took 1.05 times as long.
  static constexpr int kDiveEnumerated = std::min(24, kEnumerated);
  // The open cells of a start whose boards left, still without a solution
  // after the finder's kSparseLostBranches branchings, go to the asking
  // search, which finds the smallest solutions of sparse grids sooner. On
  // the benchmark sets, boards left went that far only from starts of 57 to
  // 59 open cells (1905's); on 304 grids found by a hunt for slow inputs,
  // from 57 to 63. With 60, those grids took 0.90 of the propagations under
  // a limit of 1, and the slowest of the 244 older ones 0.56; 2 took 1.35
  // times as many. Once the asking search narrowed units and let the pair
  // that tells most look first, 56: on a hunt's grids from starts of 56,
  // the boards left went 640 branchings without a solution where the
  // asking search then took 140 propagations (0.78 of the instructions on
  // those 30 grids); 1905's solveFirst takes 1.003 times the propagations.
  static constexpr int kSparseOpen = 56;
  static constexpr std::size_t kSparseLostBranches = 256;
  // From a start of kBareLostOpen open cells or more, they go after
  // kBareLostBranches. Once the asking search took two places first, that
  // took 200 hunted grids 0.85 of the propagations under a limit of 1
  // (0.94 under a limit of 2), and the benchmark sets as many. From 60 open
  // cells, some of 1106's puzzles, with one solution, went to the asking
  // search, which took them ten times as long. Once the asking search
  // narrowed units and let the pair that tells most look first, 32 rather
  // than 64 took 440 hunted grids 0.94 of the instructions, and the
  // benchmark sets as many propagations.
  static constexpr int kBareLostOpen = 61;
  static constexpr std::size_t kBareLostBranches = 32;
  // The dead ends a search for a few may meet beyond half its solutions;
  // among its first kEarlyBoards boards, only kEarlyDeadEndsToSpare. A grid
  // with one solution or a few meets a dead end at once and soon another,
  // and the search for the rest then goes better by branch and bound; one
  // with many may meet one at once, and then dive straight to its smallest.
  // On magictour top1465, a limit of 2 took 10 % fewer propagations; 4 of
  // 244 hunted grids with many solutions, 3.7 times as many.
  static constexpr std::size_t kDeadEndsToSpare = 4;
  static constexpr std::size_t kEarlyBoards = 8;
  static constexpr std::size_t kEarlyDeadEndsToSpare = 1;
  const Board& start;
  std::size_t budget;
  const Leftovers leftovers;
  // Whether it enumerates boards with few open cells: looking for more than
  // one. Looking for the smallest alone, from a grid with many open cells
  // (kManyOpen), the hunted grids took 1.04 times as long.
  const bool enumerates;
  std::size_t visited = 0, deadEnds = 0;
  bool probed = false;  // whether start's tightest pair was tried
};

// The boards the ordered search may visit looking for a few smallest
// solutions.
constexpr std::size_t kFewOrderedBudget = 64;

// The branchings of branch and bound on the boards the ordered search
// leaves; none of the benchmark sets' puzzles took more than 566, the
// slowest grid found took 90000.
constexpr std::size_t kLeftoverBranches = 640;

// Hands the solutions finder found to sink, smallest first, until it
// refuses one.
End handOver(const SmallestFinder& finder, SolutionSink& sink) {
  for (std::size_t i = 0; i < finder.count; ++i) {
    const Step step = stepOf(sink.take(gridOf(finder.keyAt(i))));
    if (step != Step::kGoOn) return endOf(step);
  }
  return End::kDone;
}

// Looking for any solution, anySolution checks each board it branches on
// with at least kRoomOpen open cells for room (Board::unitsHaveRoom): on
// the grids it is asked about, those slow to search, a board without room
// often takes thousands of branchings to refute, where the check would at
// once.
constexpr int kRoomOpen = 45;
// The branchings after which it also settles pairs (settlePairs) before it
// branches.
constexpr std::size_t kSettledBranches = 64;

// Whether the propagated board with n open cells, 0 < n <= kEnumerated,
// has a solution, its smallest found if so, by enumeration.
bool firstEnumerated(const Board& board, int n, Key& found) {
  bool any = false;
  enumerateOpen(board, n, [&found, &any](const Grid& grid) {
    found = keyOf(grid);
    any = true;
    return false;
  });
  return any;
}

// What a search for any solution found: one, or that there is none, or
// neither within its branchings.
enum class Any { kFound, kNone, kSpent };

// Where a search for any solution branches. On some grids one of these
// takes a thousand times the branchings of another, each way round.
enum class Branching {
  // On the pair whose digits tell most (fewestDigits), narrowing by
  // mini-lines only on boards with many open cells, with no checks: most
  // boards with a solution have many, and this meets one within a few dozen
  // branchings. Its propagations cost the least, and it refutes some boards
  // in a third of the propagations of any other way. It tries the digits
  // from the highest, where the others go from the lowest: on boards of
  // hunted grids whose lower digits lead into large subtrees without a
  // solution, it then meets one in a few dozen propagations where every way
  // took thousands (the 30 grids of one hunt took 0.05 of the propagations).
  kTellsMost,
  // On the pair with the fewest open peers, where the board is most settled
  // and a contradiction nearest.
  kTightestPair,
  // On a digit with two places left in a unit, the one whose two placements
  // take out the most candidates.
  kTwoPlaces,
  // On the pair whose digits tell most, with the checks of the two above:
  // boards of hunted grids that the tightest pair took 13,700 and 100,000
  // propagations to refute, this took 352 and 27,000. Without it among the
  // turns, solveFirst took 1.15 times as long on 200 hunted grids.
  kTellsMostChecked,
};

// A digit and two cells where it may stand.
struct TwoPlaces {
  int digit;
  Place places[2];
};

// The digit with two places left in a row, column or box of the board
// whose two placements take out the most candidates (the digit from its
// open peers, the other digits from the cell), and those places; false when
// no digit has two places in a unit. Either placement then narrows the
// board most, and a board without a solution shows it soonest: on the
// hunted grids without one, which the other ways took 3,000 to 100,000
// propagations to refute, this took a few dozen, where the placements that
// take out the fewest took thousands (solveFirst 97 ms on 200 hunted grids,
// against 12).
bool busiestTwoPlaces(const Board& board, TwoPlaces& busiest) {
  int most = -1;
  board.forEachTwoPlaces([&](int d, const Place(&places)[2]) {
    int taken = 0;
    for (const Place& place : places) {
      const std::uint32_t* peers =
          kPeerTable.peers[27 * place.b + lowestBit(place.bit)];
      const std::uint32_t cells[3] = {
          peers[0] & board.cand[0][d] & board.open[0],
          peers[1] & board.cand[1][d] & board.open[1],
          peers[2] & board.cand[2][d] & board.open[2]};
      taken += countBits(cells) + countBits(board.digitsAt(place.b, place.bit));
    }
    if (taken > most) {
      most = taken;
      busiest = {d, {places[0], places[1]}};
    }
    return true;
  });
  return most >= 0;
}

// What a search for any solution has spent: its branchings, and its work,
// in propagations (a check for room counting as three, as it costs about
// as much).
struct Spent {
  std::size_t branched = 0, work = 0;
};

// Whether the board has a solution, found if so: depth-first up to the
// first solution met, branching as `branching` says, within `budget` of
// work (kSpent once it is spent), counted in `spent`. Looking to refute
// (any branching but kTellsMost), it narrows by mini-lines whatever the
// open cells (on the grids it is asked about, boards whose digits lack room
// only the mini-lines see took it thousands of branchings to refute without
// them), checks boards for room and, past kSettledBranches, settles pairs.
Any anySolution(Board& board, Key& found, Branching branching, Spent& spent,
                std::size_t budget) {
  const bool refutes = branching != Branching::kTellsMost;
  ++spent.work;
  if (!board.propagate(refutes ? 0 : kMiniLinesOpen)) return Any::kNone;
  int b;
  std::uint32_t bit;
  if (!board.firstOpen(b, bit)) {
    found = keyOf(board);
    return Any::kFound;
  }
  const int open = countBits(board.open);
  if (open <= kCollectorEnumerated)
    return firstEnumerated(board, open, found) ? Any::kFound : Any::kNone;
  if (refutes && open >= kRoomOpen) {
    spent.work += 3;
    if (!board.unitsHaveRoom()) return Any::kNone;
  }
  if (spent.work >= budget) return Any::kSpent;
  if (++spent.branched > kSettledBranches && refutes) {
    bool changed = false;
    if (!settlePairs(board, changed, spent.work)) return Any::kNone;
    // Settled further, it may need no branching: look again.
    if (changed) {
      --spent.branched;
      return anySolution(board, found, branching, spent, budget);
    }
  }
  TwoPlaces two{};
  if (branching == Branching::kTwoPlaces && busiestTwoPlaces(board, two)) {
    const Place(&places)[2] = two.places;
    Board first = board;
    first.place(two.digit, places[0].b, places[0].bit);
    const Any any = anySolution(first, found, branching, spent, budget);
    if (any != Any::kNone) return any;
    board.place(two.digit, places[1].b, places[1].bit);
    return anySolution(board, found, branching, spent, budget);
  }
  if (branching == Branching::kTellsMost ||
      branching == Branching::kTellsMostChecked) {
    board.fewestDigits(b, bit);
  } else if (!board.tightestPair(b, bit)) {
    // With no cell of two digits, a digit with two places in a unit may
    // refute the board at once, both ways: on a hunted grid without a
    // solution, branching on the fewest digits, three, took 400,000
    // propagations to refute it, one such digit two. Branching on the first
    // such digit instead took others seconds.
    if (placesRefute(board, spent.work)) return Any::kNone;
    board.fewestDigits(b, bit);
  }
  Any any = Any::kNone;
  const auto visit = [&](Board& child) {
    any = anySolution(child, found, branching, spent, budget);
    return any == Any::kNone;
  };
  if (branching == Branching::kTellsMost) {
    forEachDigit<DigitOrder::kDescending>(board, b, bit, visit);
  } else {
    forEachDigit(board, b, bit, visit);
  }
  return any;
}

// The ordered search that visits only boards with a solution: on the first
// open cell, it goes into the digit of the solution it already knows for
// the board, after asking (askAmong) whether the digits below that one
// have any solution between them (unless the known one is the board's
// smallest), and starting again from the smaller solution if so; then it
// asks the same of the digits above. So the solutions come in ascending
// order with no dead end of its own. Asking, the ordered search's dive
// finds the board's smallest where it meets few dead ends, which leaves
// nothing more to ask below it when one solution more is needed; where it
// meets more, a depth-first search on a most constrained cell or digit
// looks for any, and does the refuting.
// On grids with very many solutions, where the smallest differ from one
// another far down the grid, branch and bound keeps finding ones just a
// little smaller, and the ordered search meets subtrees without solutions
// that take long to refute cell by cell; this takes at most about as many
// questions as the grid has open cells.
class AskingSearch {
 public:
  explicit AskingSearch(std::size_t capacity) : finder(capacity) {}

  // Finds the smallest solutions of the propagated board, with `known` one
  // of them, and the smallest if knownSmallest; true once the finder holds
  // `capacity`.
  bool visit(Board& board, const Key& known, bool knownSmallest) {
    // Every solution kept so far is smaller than the board's, so its
    // smallest is the next; if that is the last one needed, done.
    if (knownSmallest && finder.oneShort()) {
      finder.keep(known);
      return true;
    }
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      finder.keep(board);
      return finder.full();
    }
    const int open = countBits(board.open);
    if (open <= kCollectorEnumerated) {
      enumerateOpen(board, open, [this](const Grid& grid) {
        finder.keep(keyOf(grid));
        return !finder.full();
      });
      return finder.full();
    }
    const int knownDigit = known[27 * b + lowestBit(bit)] - 1;
    // First the digits below known's: a solution among them is a smaller
    // one to start from again.
    const std::uint32_t below =
        board.digitsAt(b, bit) & ((1u << knownDigit) - 1);
    Key found;
    bool smallest;
    if (!knownSmallest && askAmong(board, b, bit, below, found, smallest))
      return visit(board, found, smallest);
    Board child = board;
    child.place(knownDigit, b, bit);
    child.propagate();  // it holds: known is one of its solutions
    if (visit(child, known, knownSmallest)) return true;
    // Then the digits above it: the smallest solution left is one of
    // theirs, if they have any.
    for (int d = 0; d <= knownDigit; ++d) board.remove(d, b, bit);
    if (!askAmong(board, b, bit, board.digitsAt(b, bit), found, smallest))
      return false;
    return visit(board, found, smallest);
  }

  // Whether the board has a solution with one of `digits` in its open cell
  // (b, bit), found if so (with `smallest` as ask says); the digits found to
  // have none leave the board. It asks of the digits together, or one at a
  // time, lowest first, while `together` is off. Where the smallest
  // solutions lie behind boards without one that take long to refute,
  // refuting the digits together takes about as long as one of them: on a
  // hunted grid, four digits took 6,000 to 11,000 propagations each, and
  // the four together 113. Where each digit has its own contradiction, the
  // question for several may find none for long: it gets only the first
  // turns (kTogetherWork), then the digits are asked of one at a time.
  // And where solutions are many, a solution found for several digits is
  // seldom the one of the lowest, which a question for that digit alone
  // finds at once.
  bool askAmong(Board& board, int b, std::uint32_t bit, std::uint32_t digits,
                Key& found, bool& smallest) {
    while (digits != 0) {
      const std::uint32_t asked = together ? digits : digits & (0u - digits);
      const bool several = (asked & (asked - 1)) != 0;
      Board among = board;
      for (int d = 0; d < 9; ++d) {
        if ((asked >> d & 1) == 0) among.remove(d, b, bit);
      }
      switch (ask(among, found, smallest, several ? kTogetherWork : SIZE_MAX)) {
        case Any::kFound:
          if (several && !smallest) together = false;
          return true;
        case Any::kSpent:
          together = false;
          break;
        case Any::kNone:
          for (int d = 0; d < 9; ++d) {
            if ((asked >> d & 1) != 0) board.remove(d, b, bit);
          }
          digits &= ~asked;
          together = true;
          break;
      }
    }
    return false;
  }

  // Whether the board has a solution (kFound, with it in found and the
  // board propagated, and whether it is the smallest, or kNone), or kSpent
  // once the ways to refute have had turns of mostWork: the ordered
  // search's dive finds the smallest, unless it meets more than
  // kDiveDeadEnds boards without one first; anySolution then looks for
  // any by the four ways to refute in turn. The dive also refutes: on
  // hunted grids where the first open cell's digits each fail at once, it
  // took 6 propagations to refute boards of 61 open cells that took
  // anySolution on the tightest pair 16,000 to 57,000.
  Any ask(Board& board, Key& found, bool& smallest,
          std::size_t mostWork = SIZE_MAX) {
    if (!board.propagate(0)) return Any::kNone;
    Board copy = board;
    // While the turns' first round finds the solutions that answer the
    // questions, the next goes to that turn before all else (below).
    const bool streak = !tellsMostFirst && lastFound;
    // Where a solution answered the last question that outlasted the dive,
    // the dive gives up at its first board without one.
    std::size_t deadEnds = lastFound ? kDiveDeadEnds : 0;
    switch (streak ? Dive::kGaveUp : dive(copy, found, deadEnds)) {
      case Dive::kFound:
        smallest = true;
        return Any::kFound;
      case Dive::kNone:
        return Any::kNone;
      case Dive::kGaveUp:
        break;
    }
    smallest = false;
    // The pair that tells most looks first, for the work of a first turn:
    // on hunted grids with many solutions whose first ones lie far from the
    // smallest, the asking search asks a question a cell, and from the
    // highest digit that way answers most in a few propagations, where the
    // checks below cost dozens and the turns often hundreds. On the 60
    // grids of two hunts, 0.45 of the time, and on 350 older ones 0.86;
    // with 16 propagations rather than 64, more than with 128. Where the
    // turns' first round answered the last question instead, it waits for
    // the turns (tellsMostFirst).
    if (tellsMostFirst) {
      copy = board;
      Spent spent;
      const Any any = anySolution(copy, found, Branching::kTellsMost, spent,
                                  std::min(kRefutingWork, mostWork));
      if (any != Any::kSpent) {
        lastFound = any == Any::kFound;
        return any;
      }
    }
    // In a streak, the dive is skipped and the way that answered the last
    // question takes its first turn before the checks: there the dive meets
    // a dead end and the checks refute nothing. On the 20 slowest of 464
    // hunted grids, where each question finds a solution a cell smaller
    // than the last, 0.92 of the propagations (all 464 0.98, none more).
    Any any = Any::kSpent;
    std::size_t tried = 0;  // the work lastRefuting had already
    if (streak) {
      // Neither the dive nor the pair that tells most ran: copy is board.
      Spent spent;
      tried = std::min(weightOf(lastRefuting) * kRefutingWork, mostWork);
      any = anySolution(copy, found, lastRefuting, spent, tried);
      if (any != Any::kSpent) {
        lastFound = any == Any::kFound;
        return any;
      }
    }
    // A board without a solution may show it by a digit with two places in
    // a unit, both ways at once: on a hunted grid, a question that took the
    // turns below 79,000 propagations took this a few (solveFirst 22 ms, now
    // 0.2). Over 170 hunted grids, solveFirst took 0.65 of the time, though
    // on a few with questions it answers seldom, 1.4 times as long. So may
    // its units (narrowedByUnits), which leave the turns a narrower board
    // where they do not: on a hunted grid where no solution begins 831, the
    // turns took 9,000 propagations to show it, and the units show it at
    // once. Over 350 hunted grids, solveFirst took 0.3 of the time, and the
    // slowest a twentieth of it.
    if (placesRefute(board) || !narrowedByUnits(board)) {
      lastFound = false;
      return Any::kNone;
    }
    // The questions of one grid are much alike: the way that ended the last
    // one goes first, within the work it had then, where that is more than
    // its first turn; the turns below then skip its turns of no more work,
    // which would search the same again.
    if (lastWork > weightOf(lastRefuting) * kRefutingWork &&
        lastWork <= mostWork) {
      copy = board;
      Spent spent;
      any = anySolution(copy, found, lastRefuting, spent, lastWork);
      tried = lastWork;
    }
    // Else the ways to refute in turn, that one first, each within four
    // times the work of its last turn (weightOf times kRefutingWork in the
    // first): the one that suits the board ends it within a few times its
    // own work. Most questions end in the first round; on the few that take
    // thousands of propagations, each round's restarts cost less than with
    // twice the work: on grids a hunt found that ask one such question,
    // 0.54 of the propagations, with the pair that tells most's share
    // raised from two to four.
    for (std::size_t budget = kRefutingWork;
         any == Any::kSpent && budget <= mostWork; budget *= 4) {
      for (const Branching branching : refutingOrder()) {
        const std::size_t turn =
            std::min(weightOf(branching) * budget, mostWork);
        if (branching == lastRefuting && turn <= tried) continue;
        copy = board;
        Spent spent;
        any = anySolution(copy, found, branching, spent, turn);
        if (any != Any::kSpent) {
          lastRefuting = branching;
          lastWork = turn;
          lastFound = any == Any::kFound;
          tellsMostFirst = budget > kRefutingWork;
          break;
        }
      }
    }
    return any;
  }

  SmallestFinder finder;  // where the solutions are kept

 private:
  enum class Dive { kFound, kNone, kGaveUp };

  // The ways to refute, lastRefuting first, the others in their order: two
  // places first, which answers most questions of the hunted grids within
  // its first turn, whether the board has a solution or not; then the pair
  // that tells most, before the same with its checks, whose propagations
  // cost more (on the 120 grids of four hunts, a limit of 2 took 0.88 of
  // the propagations, and the 200 older grids 1.01 times as many).
  std::array<Branching, 4> refutingOrder() const {
    std::array<Branching, 4> order = {lastRefuting};
    int k = 1;
    for (const Branching branching :
         {Branching::kTwoPlaces, Branching::kTellsMost,
          Branching::kTellsMostChecked, Branching::kTightestPair}) {
      if (branching != lastRefuting) order[k++] = branching;
    }
    return order;
  }
  // The work of a way to refute's turns, in kRefutingWork: four times as
  // much for two places and for the pair that tells most, whose
  // propagations cost least.
  static std::size_t weightOf(Branching branching) {
    switch (branching) {
      case Branching::kTwoPlaces:
      case Branching::kTellsMost:
        return 4;
      case Branching::kTightestPair:
      case Branching::kTellsMostChecked:
        break;
    }
    return 1;
  }

  // The ordered search on the propagated board, up to its first solution
  // (the smallest), counting the boards without one it meets in deadEnds.
  static Dive dive(Board& board, Key& found, std::size_t& deadEnds) {
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      found = keyOf(board);
      return Dive::kFound;
    }
    const int open = countBits(board.open);
    if (open <= kCollectorEnumerated)
      return firstEnumerated(board, open, found) ? Dive::kFound
                                                 : deadEnd(deadEnds);
    Dive result = Dive::kNone;
    forEachDigit(board, b, bit, [&](Board& child) {
      result =
          child.propagate(0) ? dive(child, found, deadEnds) : deadEnd(deadEnds);
      return result == Dive::kNone;
    });
    return result;
  }
  static Dive deadEnd(std::size_t& deadEnds) {
    return ++deadEnds > kDiveDeadEnds ? Dive::kGaveUp : Dive::kNone;
  }

  // The boards without a solution the dive may meet. With 16 rather than 8,
  // the 30 grids of a hunt took 0.84 of the instructions and 350 older ones
  // 0.96; with 32, 1.01 of them. Where a solution answered the last
  // question that outlasted it, the grids ask a question a cell, and the
  // dive gave up on each. Giving up there at its first dead end took 464
  // hunted grids 0.96 of the propagations of 4 more, under limits of 1 and
  // 2 (with tellsMostFirst, below), and none more.
  static constexpr std::size_t kDiveDeadEnds = 16;
  // The work, in propagations (Spent), of the first turn of each way to
  // refute (times weightOf). Taking turns by work, not by branchings, gives
  // each way as much time: their propagations cost from 1 to 20 times as much
  // a branching. On 170 hunted grids, turns by branchings (32 in the first,
  // 256 for kTellsMostChecked, and kTellsMost not among them) took
  // solveFirst twice the time (157 ms against 75); on grids where two
  // places refutes a question in 5,000 propagations and the others take
  // 15,000 to 55,000, 20 ms against 6.6. Once two places chose the
  // placements that take out most, a search on the pair that tells most
  // for 64 propagations before the turns, which found a solution on many
  // boards that had one, only delayed them while it went from the lowest
  // digit: without it, and with two places first, the 200 hunted grids
  // took 0.92 of the time. From the highest, it looks first again.
  static constexpr std::size_t kRefutingWork = 64;
  // The most work of each turn of a question for several digits: the first
  // round. On grids a hunt found where each digit of a cell is refuted in a
  // few propagations but the digits together took 680,000, solveFirst took
  // 0.2-0.4 ms (the digits asked of one at a time, 0.15-0.25 ms).
  static constexpr std::size_t kTogetherWork = kRefutingWork;

  // The way to refute that ended the last question that needed the turns,
  // and the work of its turn then. On 60 hunted grids, going first took
  // 0.89 of the propagations, and with that work first 0.61 on the slowest
  // ones a new hunt found, where the same one took 512 to 4,096 branchings
  // for each question and the others far more.
  Branching lastRefuting = Branching::kTwoPlaces;
  std::size_t lastWork = 0;
  // Whether the last question that outlasted the dive was answered by a
  // solution.
  bool lastFound = false;
  // Whether the pair that tells most gets its first turn before the checks
  // and the turns: off while the turns' first round answers the questions,
  // on again once one needs more. On a hunted grid where each question
  // found a solution by two places in about 20 propagations, after the pair
  // that tells most spent its 64, solveFirst took 0.55 of the
  // propagations; 464 hunted grids took 0.94 of them under a limit of 1
  // and 0.95 under a limit of 2, none more.
  bool tellsMostFirst = true;
  // Whether askAmong asks of several digits together: off once such a
  // question finds a solution that is not the smallest, or none within its
  // turns; on again once a question for one digit finds none. On 30 grids a
  // hunt found slow with it always on, this took 0.82 of the time under a
  // limit of 2.
  bool together = true;
};

// The `capacity` smallest solutions of the propagated board start, by the
// ordered search that asks first. `found`, where given, is a solution of
// start found before: the search starts from it rather than from the answer
// to its first question. It narrows start's units first (narrowedByUnits),
// which leaves its questions fewer digits to ask of, and may show that start
// has no solution before any.
End askedInOrder(const Board& start, std::size_t capacity, const Key* found,
                 SolutionSink& sink) {
  Board board = start;
  if (!narrowedByUnits(board)) return End::kDone;
  AskingSearch asking(capacity);
  Key known;
  bool smallest = false;
  if (found != nullptr) {
    known = *found;
  } else if (asking.ask(board, known, smallest) != Any::kFound) {
    return End::kDone;
  }
  asking.visit(board, known, smallest);
  return handOver(asking.finder, sink);
}

// The `capacity` smallest solutions of the propagated board start: the
// ordered search for its first `budget` boards and branch and bound on each
// board it leaves, within leftoverBranches branchings; once those take too
// long, the ordered search that asks first. `found`, where given, is a
// solution of start found before.
End smallestInOrder(const Board& start, std::size_t budget,
                    std::size_t leftoverBranches, std::size_t capacity,
                    const Key* found, SolutionSink& sink) {
  Board board = start;
  SmallestSearch search(start, budget, capacity,
                        SmallestSearch::Leftovers::kFinish, leftoverBranches);
  search.visit(board);
  const SmallestFinder& finder = search.finder;
  if (!search.gaveUp) return handOver(finder, sink);
  // The smallest solution found so far, here or before, is as a rule nearer
  // the smallest of all than the one the first question finds: from it,
  // the asking search needs only ask of smaller digits. On 244 grids found
  // by a hunt for slow inputs, starting from this search's own took 0.88 of
  // the propagations under a limit of 1 and 0.92 under a limit of 2 (two of
  // the grids took one or two more); from the smaller of its own and the
  // one found before, 0.96 and 0.94 of that.
  const Key* best = found;
  if (finder.count > 0 && (best == nullptr || smaller(finder.keyAt(0), *best)))
    best = &finder.keyAt(0);
  return askedInOrder(start, capacity, best, sink);
}

// The branchings that branch and bound from the start may take looking for
// a few smallest solutions, before they are looked for in order instead;
// none of the benchmark sets' puzzles took more than 523.
constexpr std::size_t kFewBranches = 640;

// The branchings of branch and bound on the ordered search's boards once
// branch and bound from the start kept more solutions than it looks for,
// before the asking search. On 244 grids found by a hunt for slow inputs,
// 16 took 0.88 of the propagations of asking at once under a limit of 1,
// and 0.91 under a limit of 2; 8 and 32 took more, and kLeftoverBranches
// 1.05 times as many. Once the asking search took two places first, 64
// took a limit of 2 on the 30 grids of a new hunt 0.44 of the propagations
// of 16 (0.3 of the time), and the older ones as many. Of the benchmark
// sets, only serg's uniqueness check gets here, and takes as many.
constexpr std::size_t kManyLeftoverBranches = 64;

// The branchings without a dead end after which branch and bound from the
// start leaves a grid to the ordered search: on the benchmark sets' puzzles
// with one solution, its first 8 branchings met a dead end in 99.7 % of
// cases (top1465), 94 % (1905) and 89 % (1106); on grids found by a hunt for
// slow inputs, whose smallest solutions the ordered search finds at once,
// 10 %.
constexpr std::size_t kDiveBranches = 8;

// Branch and bound from the propagated board start for its `capacity`
// smallest solutions, within kFewBranches branchings; where it runs out, the
// searches in order. With diveLimit, it answers false and hands on nothing
// if it branched that often without a dead end; else true, and `end` says
// how handing on ended.
bool branchFromStart(const Board& start, std::size_t capacity,
                     std::size_t diveLimit, SolutionSink& sink, End& end) {
  // A grid with many more solutions than it looks for has its smallest far
  // sooner by the searches in order: on the hunted grids, branch and bound
  // from the start kept improving on them for up to 150 branchings, and on
  // the benchmark sets it gains nothing by going on. On a grid with a few
  // dozen, a few more keeps find them.
  SmallestFinder finder(capacity);
  finder.branchLimit = kFewBranches;
  finder.keptLimit = capacity + kFewImprovements;
  finder.surplusBranches = kFewSurplusBranches;
  finder.diveLimit = diveLimit;
  finder.start = &start;
  Board board = start;
  finder.visit(board);
  if (finder.dived) return false;
  if (finder.refuted) {
    end = End::kDone;
    return true;
  }
  const Key* found = finder.count > 0 ? &finder.keyAt(0) : nullptr;
  if (!finder.spent) {
    end = handOver(finder, sink);
  } else if (finder.keptMore()) {
    // Holding more solutions than it looks for, it showed that the grid has
    // many: the ordered search meets the smallest soon, but branch and
    // bound on the boards it leaves fares no better than from the start.
    end = smallestInOrder(start, kOrderedBudget, kManyLeftoverBranches,
                          capacity, found, sink);
  } else if (!start.unitsHaveRoom()) {
    // It may have stopped for a board without room: the grid's own shows
    // whether the searches in order can have anything to find.
    end = End::kDone;
  } else {
    end = smallestInOrder(start, kOrderedBudget, kLeftoverBranches, capacity,
                          found, sink);
  }
  return true;
}

// The open cells from which a search for several of the smallest solutions
// starts with branch and bound (branchFromStart): a grid with fewer has few
// solutions but more than one as a rule, whose smallest the ordered search
// finds with few dead ends. On serg's puzzles, all of 32 to 47 open cells,
// branch and bound first took twice the propagations; on magictour top1465,
// whose puzzles with as many have one solution, it took a fifth fewer.
constexpr int kBranchFirstOpen = 48;

// The `capacity` smallest solutions of the propagated board start, for a
// few: for a sink with room for fewer than kMostKept, as many and one more,
// to tell whether there are more. On a grid with one solution, branch and
// bound from the start sees the whole tree soonest; on one with many, it
// keeps far from the smallest, which the searches in order find sooner.
// Looking for more than one on a grid with many open cells, branch and
// bound goes first, and leaves the grid to the ordered search if its first
// branchings meet no dead end. Else the ordered search goes first, and
// gives up soon on a grid with few solutions. For the smallest alone, and
// for a few where branch and bound left the grid so, the searches in order
// (smallestInOrder) come next: from a grid this bare, branch and bound from
// the start went its 640 branchings on hunted grids, keeping ever smaller
// solutions far from the smallest; without it, on 170 of them, solveFirst
// took 0.85 of the time, and 38 took more than ten times the fastest
// published solver's time rather than 53. Looking for a few, on hunted
// grids with many solutions where neither search before found one, it went
// its 640 branchings without any; on 350 hunted grids a limit of 2 took
// 0.8 of the time, and the benchmark sets' uniqueness checks at most 1.007
// times the propagations.
End fewSmallest(const Board& start, std::size_t capacity, SolutionSink& sink) {
  End end;
  bool dived = false;  // whether branch and bound left the grid so
  if (capacity > 1 && countBits(start.open) >= kBranchFirstOpen) {
    if (branchFromStart(start, capacity, kDiveBranches, sink, end)) return end;
    dived = true;
  }
  Board board = start;
  SmallestSearch ordered(start, kFewOrderedBudget, capacity,
                         SmallestSearch::Leftovers::kGiveUp, 0);
  ordered.visit(board);
  if (!ordered.gaveUp) return handOver(ordered.finder, sink);
  if (ordered.finder.count == 0 && refutedAtOnce(start)) return End::kDone;
  if (capacity == 1 || dived) {
    if (!start.unitsHaveRoom()) return End::kDone;
    const SmallestFinder& finder = ordered.finder;
    return smallestInOrder(start, kOrderedBudget, kLeftoverBranches, capacity,
                           finder.count > 0 ? &finder.keyAt(0) : nullptr,
                           sink);
  }
  branchFromStart(start, capacity, SIZE_MAX, sink, end);
  return end;
}

//=============================================================================
// Entry points
//=============================================================================

// The open cells of a propagated grid from which the search for the
// smallest solution goes as the one for a few (fewSmallest): with at most
// 17 cells settled, the grid has many solutions but in a few cases, and the
// ordered search's boards may lie in a large subtree without any, which the
// search for a few leaves to the asking search. On grids found by a hunt
// for slow inputs that took 6 times fewer propagations; the benchmark sets'
// puzzles settle more cells at once.
constexpr int kManyOpen = 64;

// Every solution, smallest first.
// Before: any grid; one with a cell outside 0..9 has no solution. After:
// the solutions were handed to sink in ascending order until it refused one.
End allSolutions(const Grid& grid, SolutionSink& sink) {
  Board board;
  if (!setUp(grid, board) || !board.propagate(0)) return End::kDone;
  if (sink.room() < kMostKept) return fewSmallest(board, sink.room() + 1, sink);
  AscendingSearch search(sink);
  return search.run(board);
}

// The smallest solution.
// Before: as above, any grid. After: the smallest solution, if there is
// one, was handed to sink.
End smallestSolution(const Grid& grid, SolutionSink& sink,
                     std::size_t orderedBudget) {
  Board board;
  // Both searches start from the givens' consequences, drawn once.
  if (!setUp(grid, board) || !board.propagate(0)) return End::kDone;
  if (countBits(board.open) >= kManyOpen) return fewSmallest(board, 1, sink);
  return smallestInOrder(board, orderedBudget, kLeftoverBranches, 1, nullptr,
                         sink);
}

}  // namespace
