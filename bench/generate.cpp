/*
 * Builds a repeatable test database by filling sale forms with words from a seeded generator,
 * encoding the records into batched writes, and indexing the data file once it is closed.
 */
#include "bench/generate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "store/index.h"
#include "store/records.h"

namespace {

const char* kLayout[] = {
    "Item for swap or sale:", "", "Manufacturer:                          Model:",
    "Year made:            Condition:", "", "Asking price or trade:", "", "Location (city, country):",
    "Shipping offered (Y/N):", "", "Contact by BBS mail to:", "", "Description:"};
const char* kWords[] = {"Amiga", "Atari", "Commodore", "Apple", "Tandy", "Sinclair", "Acorn", "keyboard",
                        "monitor", "drive", "boxed", "mint", "working", "spares", "manual", "cable", "boards",
                        "memory", "modem", "printer", "joystick", "cartridge", "tape", "disk", "floppy"};

}  // namespace

void GenerateDatabase(int records) {
  // The fixed seed makes runs repeatable; adding or removing a draw changes the records that
  // follow.
  std::mt19937 random(1994);
  auto word = [&random] { return std::string(kWords[random() % (sizeof kWords / sizeof *kWords)]); };
  std::vector<uint8_t> block;
  const int fd = open("DATABASE.DTA", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int n = 0; n < records; ++n) {
    DbRecord record{};
    record.title = word() + " " + word() + " " + std::to_string(random() % 10000);
    record.submitter = "CALLER " + std::to_string(random() % 500);
    // Month 01-09 and day 10-19 need no further padding: draws giving 0 and 4 make 01/14/1994.
    record.date = "0" + std::to_string(1 + random() % 9) + "/1" + std::to_string(random() % 10) + "/1994";
    std::memset(record.form.cells, ' ', kFormCells);
    for (int r = 0; r < static_cast<int>(sizeof kLayout / sizeof *kLayout); ++r) {
      std::string line = kLayout[r];
      if (!line.empty()) line += " " + word() + " " + word();
      // Grid columns and rows count from 1, so line[0] of the first layout row lands at (1, 1);
      // text past column 80 is dropped.
      for (size_t c = 0; c < line.size() && c < 80; ++c) GridCell(record.form, static_cast<int>(c) + 1, r + 1) = line[c];
    }
    record.recordNumber = n;
    uint8_t bytes[kRecordSize];
    EncodeRecord(record, bytes);
    block.insert(block.end(), bytes, bytes + kRecordSize);
    // The last record flushes whatever remains below 8 MiB; with zero records nothing is written
    // and the file stays empty.
    if (block.size() > (8 << 20) || n == records - 1) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
      block.clear();
    }
  }
  close(fd);
  RebuildIndex();
}
