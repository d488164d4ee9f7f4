// Small text files (kernel tables, resolver and settings files) read without iostreams: a command-line
// tool that reads them would otherwise pay for building the C++ locale on every start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tralbex {

// Reads at most `limit` bytes of the file into `out`; false (out empty) when it cannot be opened or is
// not a regular file (a FIFO, device or directory is never read, so it cannot block the caller; then
// `problem`, when given, says so).
bool ReadTextFile(const std::string& path, std::string& out, std::size_t limit = 1 << 20,
                  std::string* problem = nullptr);

// The lines of a text, without their LF (or CR LF) ends; a last line without an end counts too.
std::vector<std::string_view> TextLines(std::string_view text);

// The blank-separated words of a line (spaces and tabs).
std::vector<std::string_view> LineWords(std::string_view line);

}  // namespace tralbex
