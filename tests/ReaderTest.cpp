/*
 * Checks readPuzzleFile from the outside: what it answers, what it prints on standard error and
 * what the solver holds afterwards. Each table case writes its content to a fresh file, reads it
 * into a fresh solver and compares all three. Files are put together from kRows by rows(), while
 * the expected grids are cut from kGrid, so the two spellings of the puzzle must stay equal.
 * Separate tests cover unreadable paths, a solver that already holds a number, and very long
 * lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/PuzzleReader.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using temp_files::TempDir;
using testing_grids::workingGrid;
using temp_files::writeFile;

// The rows of a valid puzzle with 24 givens.
const char* const kRows[9] = {"3..172...", ".6.......", "......893",
                              "..97....5", ".3...5...", "...94...1",
                              "..4.87...", "7..2....9", "....5..8."};
// The nine kRows joined without line feeds: the cell in row r and column c, both from 0, is at 9 *
// r + c.
const std::string kGrid =
    "3..172....6.............893..97....5.3...5......94...1..4.87...7..2....9.."
    "..5..8.";

// Rows first..last-1 of the puzzle, each ended by a line feed.
std::string rows(int first, int last) {
  std::string text;
  for (int i = first; i < last; ++i) text += std::string(kRows[i]) + "\n";
  return text;
}

// kGrid with rows from..8 emptied.
std::string gridUpTo(int rowsKept) {
  // gridUpTo(2) keeps 18 characters and adds 63 dots, the grid expected when reading stops at the
  // third row.
  return kGrid.substr(0, rowsKept * 9) + std::string(81 - rowsKept * 9, '.');
}

struct ReaderCase {
  const char* name;
  std::string content;
  bool ok;
  std::string messages;  // expected standard error
  std::string grid;      // expected working grid afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReadPuzzleFile : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadPuzzleFile, AnswersReportsAndStores) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, c.content);
  BruteForceSudokuSolver solver;
  // Capturing has to start before the read, or its messages would go to the real standard error
  // and the comparison below would see none.
  testing::internal::CaptureStderr();
  const bool ok = readPuzzleFile(path.c_str(), solver);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(workingGrid(solver), c.grid);
}

const std::string kShort3 =
    "Invalid puzzle: Line 3 has less than 9 characters.\n";
// The text is compared exactly: here the number follows "Line" without a space, as in "Line2 has",
// while shortRow has one.
std::string badChar(int line) {
  return "Invalid puzzle: Line" + std::to_string(line) +
         " has a non-digit or non-space.\n";
}
std::string shortRow(int line) {
  return "Invalid puzzle: Line " + std::to_string(line) +
         " has less than 9 characters.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadPuzzleFile,
    testing::Values(
        ReaderCase{"ExampleWithCommentAndBlankLine",
                   "#puzzle of the week\n" + rows(0, 3) + "\n" + rows(3, 9),
                   true, "", kGrid},
        ReaderCase{"LinesAfterTheNinthRowAreNeverRead",
                   rows(0, 9) + "x\n\t\n12\n", true, "", kGrid},
        ReaderCase{"NinthRowWithoutLineFeed", rows(0, 8) + kRows[8], true, "",
                   kGrid},
        ReaderCase{"CarriageReturnAfterNinthCharacter",
                   "3..172...\r\n" + rows(1, 9), true, "", kGrid},
        ReaderCase{"LongRowsKeepTheirFirstNineCells",
                   "3..172...999\n" + rows(1, 9), true, "", kGrid},
        ReaderCase{"ZeroAndSpaceAreEmpty", "3001720  \n" + rows(1, 9), true, "",
                   kGrid},
        ReaderCase{"NineSpacesAreAnEmptyRow", "         \n" + rows(1, 9), true,
                   "", std::string(9, '.') + kGrid.substr(9)},
        ReaderCase{"CommentsDoNotShiftRowNumbers",
                   rows(0, 1) + "#a\n#b\n" + rows(1, 2) + "12\n" + rows(3, 9),
                   false, kShort3, gridUpTo(2)},
        ReaderCase{"EightSpacesAreAShortRow",
                   rows(0, 2) + "        \n" + rows(3, 9), false, kShort3,
                   gridUpTo(2)},
        ReaderCase{"CarriageReturnAloneIsAShortRow",
                   rows(0, 2) + "\r\n" + rows(3, 9), false, kShort3,
                   gridUpTo(2)},
        ReaderCase{"ShortLastLineWithoutLineFeed", rows(0, 8) + "12", false,
                   shortRow(9), gridUpTo(8)},
        ReaderCase{"BlankThenHashIsARow", " #3456789\n" + rows(1, 9), false,
                   badChar(1), std::string(9, '.') + kGrid.substr(9)},
        ReaderCase{"EightCellsAndCarriageReturnIsABadCharacter",
                   rows(0, 1) + ".6......\r\n" + rows(2, 9), false, badChar(2),
                   kGrid},
        ReaderCase{"TabIsABadCharacter", "3..\t72...\n" + rows(1, 9), false,
                   badChar(1), "3" + std::string(8, '.') + kGrid.substr(9)},
        ReaderCase{"LetterAfterEightGivens", "12345678x\n" + rows(1, 9), false,
                   badChar(1), "12345678." + kGrid.substr(9)},
        ReaderCase{"ByteOrderMarkBeforeComment",
                   "\xEF\xBB\xBF#comment\n" + rows(1, 9), false, badChar(1),
                   std::string(9, '.') + kGrid.substr(9)},
        ReaderCase{"ByteOrderMarkOnAShortLine",
                   "\xEF\xBB\xBF"
                   "12\n" +
                       rows(1, 9),
                   false, shortRow(1), std::string(81, '.')},
        ReaderCase{
            "BadRowThenShortRowStopsReading",
            rows(0, 1) + ".6...x...\n" + rows(2, 3) + "12\n" + rows(4, 9),
            false, badChar(2) + shortRow(4),
            kGrid.substr(0, 14) + std::string(4, '.') + kGrid.substr(18, 9) +
                std::string(54, '.')},
        ReaderCase{"EachBadRowIsReported",
                   "a........\n.b.......\n" + rows(2, 9), false,
                   badChar(1) + badChar(2),
                   std::string(18, '.') + kGrid.substr(18)},
        ReaderCase{"EightRowsAreIncomplete", "# eight\n" + rows(0, 8) + "\n\n",
                   false, "", gridUpTo(8)},
        ReaderCase{"EmptyFile", "", false, "", std::string(81, '.')}),
    [](const auto& info) { return std::string(info.param.name); });

// None of the three prints anything, so false alone tells of the failure. On Linux a folder can
// often be opened for reading and fails only when read, which makes it a different case from the
// missing file.
TEST(ReadPuzzleFileErrors, MissingFileOrNullPathAnswerFalseSilently) {
  TempDir dir;
  BruteForceSudokuSolver solver;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(readPuzzleFile(dir.file("missing.txt").c_str(), solver));
  EXPECT_FALSE(readPuzzleFile(nullptr, solver));
  EXPECT_FALSE(readPuzzleFile(dir.path().c_str(), solver));  // a folder
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReadPuzzleFileErrors, CellsTheFileLeavesEmptyKeepWhatTheSolverHeld) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, rows(0, 9));
  BruteForceSudokuSolver solver;
  solver.setVal(0, 1, 4);
  EXPECT_TRUE(readPuzzleFile(path.c_str(), solver));
  // The file has '.' at this cell, so the 4 set beforehand survives and counts with the file's 24
  // givens, making 25. The reader does not clear the solver, so a grid read into a used one may
  // mix two puzzles.
  EXPECT_EQ(solver.getVal(0, 1), 4);
  EXPECT_EQ(solver.numGivenNumbers(), 25);
}

TEST(ReadPuzzleFileErrors, HugeLinesAreSkippedNotStored) {
  // Lines far longer than the reader's buffers, around rows and as the last
  // row: only their first bytes count.
  const std::string huge(5 << 20, '7');
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  // The sevens would show if a long line were split: the rest of the comment would pass for a row
  // of nine sevens, and the tail of row 5 would push the later rows down. The last line has no
  // line feed, so it must end at the end of the file.
  writeFile(path, "#" + huge + "\n" + rows(0, 4) + kRows[4] + huge + "\n" +
                      rows(5, 8) + kRows[8] + huge);
  BruteForceSudokuSolver solver;
  EXPECT_TRUE(readPuzzleFile(path.c_str(), solver));
  EXPECT_EQ(workingGrid(solver), kGrid);
}

}  // namespace
