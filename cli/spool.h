// The rows of the first pass over the input, set aside as that pass reads and checks
// them, so that writing the document reads them back instead of the input: no second
// parse of the table, and folders written one after another from one pass. A spool is
// an unnamed temporary file (it goes with the process, however that ends) holding each
// row in a compact form: its line, its cell count, its cells past the header, each cell
// as its length and its bytes, then what else the row's reader keeps of it (a point's
// coordinates, so that they are not read twice). Nothing is quoted or escaped, so
// reading a row back is copying its cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rows.h"
#include "table_reader.h"

namespace cli {

class Status;

// One file of rows, written through a buffer, then read back once from its start.
class RowSpool {
 public:
  // Throws IoError when TMPDIR takes no file.
  explicit RowSpool(size_t buffer_size);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // `tail`: bytes of the caller's kept with the row. Throws IoError.
  void add(const Row& row, std::string_view tail = {});
  // What the buffer holds at most between writes; a smaller one flushes at the next add.
  void set_buffer_size(size_t size) { buffer_size_ = size; }
  uint64_t rows() const { return rows_; }

  // Every row added, in order, each with `columns` cells as the table reader gives them
  // (cells past the row's count are left as they were) and its tail; the file is closed
  // after. Throws IoError, also for a spool that does not read back as written, and
  // whatever on_row throws.
  void read(size_t columns, const std::function<void(const Row&, std::string_view tail)>& on_row);

 private:
  void flush();

  int fd_ = -1;
  std::string buffer_;
  size_t buffer_size_;
  uint64_t rows_ = 0;
};

// The first pass's rows by folder (one folder without --folder-column), each folder's
// file opened when its first row comes. Memory stays flat however many folders there are.
class FolderSpools {
 public:
  // `droppable`: the input can be read again, so rows that TMPDIR cannot take are dropped
  // rather than fail the run.
  FolderSpools(size_t columns, bool droppable) : columns_(columns), droppable_(droppable) {}

  // Whether the process can have a file open for every folder there may be: then no
  // row is dropped, and the input is never read twice.
  static bool always_room();

  // False when the process cannot have one more file open, or, droppable, when TMPDIR
  // takes no more: every row set aside is then dropped, and the folders must be written
  // by reading the input again, once per folder. Else throws IoError.
  bool add(size_t folder, const Point& point);

  // The folder's points, each taken again from its row by the rules as the first pass
  // took it (its coordinates as that pass read them), to on_point; `status` shows them as a pass over the input, whose size is input_size.
  // Throws InputError if a row reads back otherwise than it was checked.
  void write_pass(size_t folder, const RowRules& rules, Status& status, uint64_t input_size,
                  const std::function<void(const Point&)>& on_point);

 private:
  size_t columns_;
  bool droppable_;
  std::string tail_;      // a row's coordinates, as they are set aside
  std::vector<std::unique_ptr<RowSpool>> spools_;
  uint64_t rows_ = 0;     // in all the folders
  uint64_t written_ = 0;  // read back so far, in all the folders
};

}  // namespace cli
